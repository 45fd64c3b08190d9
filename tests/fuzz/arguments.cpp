// The command's arguments: any words, split at NUL bytes, parsed as the
// command parses them; the dates read as the print verb reads them, and the
// property codes quoted into the list a statement takes, which must read as
// one list of codes whatever the codes hold.
#include "cli/arguments.h"

#include <string>
#include <vector>

#include "core/error.h"
#include "core/locale.h"
#include "core/variant.h"
#include "fuzz_support.h"
#include "report/sql_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  std::vector<std::string> words{"quillmoor"};
  while (!input.Empty()) words.emplace_back(input.Part());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  try {
    qm::cli::Arguments arguments =
        qm::cli::ParseArguments(static_cast<int>(words.size()), argv.data());
    for (const char* option : {"--from", "--to"}) {
      try {
        qm::ToDate(qm::Variant(qm::FromUtf8(arguments.Option(option))), qm::Locale{});
      } catch (const qm::RunTimeError&) {
      }
    }
    qm::Text list = u"(";
    for (const std::string& code : arguments.All("--property")) {
      if (list.size() > 1) list += u",";
      list += qm::report::QuoteSqlText(qm::FromUtf8(code));
    }
    list += u")";
    qm::fuzz::Check(qm::report::IsValueList(list));
    qm::report::IsValueList(qm::FromUtf8(arguments.Option("--select")));
  } catch (const qm::cli::UsageError&) {
  }
  return 0;
}
