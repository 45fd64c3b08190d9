#include "test_platform.h"

namespace qm::test {

namespace {
Text SettingsKey(const Text& application, const Text& section, const Text& key) {
  return FoldCase(application + u"\\" + section + u"\\" + key);
}
}  // namespace

Text MemorySettings::Get(const Text& application, const Text& section, const Text& key,
                         const Text& fallback) {
  auto found = entries_.find(SettingsKey(application, section, key));
  return found == entries_.end() ? fallback : found->second;
}

void MemorySettings::Set(const Text& application, const Text& section, const Text& key,
                         const Text& value) {
  entries_[SettingsKey(application, section, key)] = value;
}

bool FakeFiles::IsOrdinaryFile(const Text& path) {
  looked.push_back(path);
  auto found = entries_.find(path);
  if (found == entries_.end()) return false;
  if (found->second == Kind::Refused) throw RunTimeError(52, u"Bad file name or number");
  return found->second == Kind::Ordinary;
}

Text FakeFiles::PathTooLong(const Text& path) {
  const auto found = tooLong.find(path);
  return found == tooLong.end() ? Text() : found->second;
}

void FakeFiles::AppendBytes(const Text& path, std::string_view bytes) {
  for (const auto& prefix : refusedWrites_)
    if (path.compare(0, prefix.size(), prefix) == 0) throw RunTimeError(76, u"Path not found");
  written_[path].append(bytes);
}

void ScriptedMessages::Show(const Text& text, const Text& caption) {
  shown.push_back({text, caption});
  if (onShow) onShow(shown.back());
}

void TestEventPump::RunPending() {
  ++runs;
  sources.RunAll();
  if (onPump) onPump();
}

std::shared_ptr<Object> FactoryTable::Create(const Text& progId) {
  auto maker = makers_.find(progId);
  if (maker == makers_.end()) throw RuntimeError(err::kCannotCreate);
  created.push_back(progId);
  return maker->second();
}

TestPlatform::TestPlatform() {
  previous_ =
      platform::Install(platform::Platform{&registry, &userSettings, &files, &messages, &clock,
                                           &locale, &events, &component, &codec, &objects});
}

TestPlatform::~TestPlatform() { platform::Install(previous_); }

}  // namespace qm::test
