// The registry file reader on any file. Into a file it takes, a value of any
// type and bytes is written under the component's key; written back, the
// file reads again with that value: what we write we can read.
#include "fuzz_support.h"
#include "platform/registry_api.h"
#include "posix/regedit_document.h"

namespace {

using qm::posix::regedit::Document;
using qm::posix::regedit::ParseError;
using qm::posix::regedit::Value;

constexpr qm::platform::RegKey kMachine = qm::platform::kHkeyLocalMachine;
constexpr std::string_view kKey = "SOFTWARE\\Dorvanel\\Settings";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  uint32_t type = input.Byte() % 8;
  std::string name(input.Part());
  std::string_view stored = input.Part();
  ParseError error;
  auto document = Document::Parse(input.Rest(), &error);
  if (!document) return 0;
  document->FindValue(kMachine, kKey, name);
  if (!qm::posix::regedit::Representable(name)) return 0;
  Value value{type, {stored.begin(), stored.end()}};
  if (!document->SetValue(kMachine, kKey, name, value)) return 0;
  // A value its encoding cannot hold is refused before it is written.
  const std::optional<std::string> bytes = document->Serialize();
  if (!bytes) return 0;
  auto again = Document::Parse(*bytes, &error);
  qm::fuzz::Check(again.has_value());
  const Value* read = again->FindValue(kMachine, kKey, name);
  qm::fuzz::Check(read != nullptr && read->type == value.type && read->data == value.data);
  return 0;
}
