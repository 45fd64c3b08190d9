// quillmoor inputs: which of the host's parameter inputs the report uses.
#include <cstdio>

#include "cli/verbs.h"
#include "report/clsReport.h"

namespace qm::cli {

int RunInputs(const Arguments& args) {
  StartHost(args);
  std::vector<std::string> names = args.words;
  if (names.empty())
    names = {"bFromEnabled", "bToEnabled", "bPropertyEnabled",
             "bTaxEnabled",  "bOwner",     "bTenantEnabled"};
  report::clsReport report;
  for (const auto& name : names)
    std::printf("%s\t%s\n", name.c_str(), report.UseParameter(FromUtf8(name)) ? "True" : "False");
  return 0;
}

}  // namespace qm::cli
