// Test doubles of every platform interface, and a fixture helper that
// installs them for one test and restores the previous platform afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/locale.h"
#include "memory_registry.h"
#include "platform/platform.h"
#include "platform/pump_sources.h"

namespace qm::test {

// Per-user settings in memory, addressed by application, section and key.
class MemorySettings : public platform::UserSettings {
 public:
  Text Get(const Text& application, const Text& section, const Text& key,
           const Text& fallback) override;
  void Set(const Text& application, const Text& section, const Text& key,
           const Text& value) override;

 private:
  std::map<Text, Text> entries_;  // folded "application\section\key"
};

// A file system of declared entries; anything not declared is missing.
class FakeFiles : public platform::FileSystem {
 public:
  enum class Kind { Ordinary, Hidden, System, Folder, Refused };
  void Add(const Text& path, Kind kind = Kind::Ordinary) { entries_[path] = kind; }
  // Appends to paths under this prefix fail.
  void RefuseWritesUnder(const Text& prefix) { refusedWrites_.push_back(prefix); }
  // Paths the system would call too long, with the reason it gives.
  std::map<Text, Text> tooLong;
  const std::map<Text, std::string>& Written() const { return written_; }
  std::vector<Text> looked;  // every path asked about, in order

  bool IsOrdinaryFile(const Text& path) override;
  Text PathTooLong(const Text& path) override;
  void AppendBytes(const Text& path, std::string_view bytes) override;

 private:
  std::map<Text, Kind> entries_;
  std::vector<Text> refusedWrites_;
  std::map<Text, std::string> written_;
};

// Records every box; `onShow` runs while the box is "open".
class ScriptedMessages : public platform::MessageDialog {
 public:
  struct Box {
    Text text;
    Text caption;
  };
  std::vector<Box> shown;
  std::function<void(const Box&)> onShow;

  void Show(const Text& text, const Text& caption) override;
};

// A clock that stands still until told; the monotonic time moves by `step`
// on every read, so that waits end without real time passing.
class FixedClock : public platform::Clock {
 public:
  double now = 39810.5;  // 28 December 2008, 12:00
  double monotonic = 1000.0;
  double step = 0.0;

  double Now() override { return now; }
  double MonotonicSeconds() override {
    monotonic += step;
    return monotonic;
  }
};

class FixedLocale : public platform::LocaleSource {
 public:
  Locale locale = EnglishUsLocale();
  Locale Current() override { return locale; }
};

// Runs the queued callbacks once per call and counts the calls; `onPump`
// and the added sources run on every call. `onInput` is the watch of
// standard input the code under test set: a test calls it where input would
// arrive.
class TestEventPump : public platform::EventPump {
 public:
  int runs = 0;
  std::function<void()> onPump;
  std::function<void()> onInput;
  void RunPending() override;
  void WatchInput(std::function<void()> watch) override { onInput = std::move(watch); }
  void StopWatchingInput() override { onInput = nullptr; }
  int AddSource(std::function<void()> run) override { return sources.Add(std::move(run)); }
  void RemoveSource(int id) override { sources.Remove(id); }
  platform::PumpSources sources;
};

class FakeComponent : public platform::Component {
 public:
  Text folder = u"/app";
  char16_t separator = u'/';
  Text Folder() override { return folder; }
  char16_t PathSeparator() override { return separator; }
};

// UTF-8 stands in for the ANSI code page.
class Utf8Codec : public platform::TextCodec {
 public:
  std::string ToAnsi(TextView text) override { return ToUtf8(text); }
  Text FromAnsi(std::string_view bytes) override { return FromUtf8(bytes); }
};

// Objects by ProgID from registered makers; anything else is error 429.
class FactoryTable : public platform::ObjectFactory {
 public:
  using Maker = std::function<std::shared_ptr<Object>()>;
  void Register(const Text& progId, Maker maker) { makers_[progId] = std::move(maker); }
  void Unregister(const Text& progId) { makers_.erase(progId); }
  std::vector<Text> created;  // ProgIDs, in creation order

  std::shared_ptr<Object> Create(const Text& progId) override;

 private:
  std::map<Text, Maker> makers_;
};

// Every double, installed for the lifetime of this object.
struct TestPlatform {
  MemoryRegistry registry;
  MemorySettings userSettings;
  FakeFiles files;
  ScriptedMessages messages;
  FixedClock clock;
  FixedLocale locale;
  TestEventPump events;
  FakeComponent component;
  Utf8Codec codec;
  FactoryTable objects;

  TestPlatform();
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

 private:
  platform::Platform previous_;
};

}  // namespace qm::test
