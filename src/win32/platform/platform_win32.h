// The Win32 implementations of the platform interfaces, and the entry point
// that installs them for the process.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/pump_sources.h"

namespace qm::win32 {

// The registry's ANSI functions; a RegKey is the HKEY itself, which fits in
// 32 bits on 32-bit Windows.
class Win32Registry : public platform::RegistryApi {
 public:
  int32_t OpenKeyEx(platform::RegKey root, const std::string& subkey, uint32_t options,
                    uint32_t access, platform::RegKey* result) override;
  int32_t QueryValueEx(platform::RegKey key, const std::string& name, uint32_t* type, uint8_t* data,
                       uint32_t* size) override;
  int32_t CreateKey(platform::RegKey root, const std::string& subkey,
                    platform::RegKey* result) override;
  int32_t SetValueEx(platform::RegKey key, const std::string& name, uint32_t type,
                     const uint8_t* data, uint32_t size) override;
  int32_t CloseKey(platform::RegKey key) override;
};

// Where the host's runtime keeps its per-user settings:
// HKEY_CURRENT_USER\<kUserSettingsRoot>\<application>\<section>, one REG_SZ
// value per key.
inline constexpr wchar_t kUserSettingsRoot[] = L"Software\\VB and VBA Program Settings";

class Win32UserSettings : public platform::UserSettings {
 public:
  Text Get(const Text& application, const Text& section, const Text& key,
           const Text& fallback) override;
  void Set(const Text& application, const Text& section, const Text& key,
           const Text& value) override;
};

class Win32FileSystem : public platform::FileSystem {
 public:
  bool IsOrdinaryFile(const Text& path) override;
  void AppendBytes(const Text& path, std::string_view bytes) override;
};

class Win32MessageDialog : public platform::MessageDialog {
 public:
  void Show(const Text& text, const Text& caption) override;
};

class Win32Clock : public platform::Clock {
 public:
  double Now() override;
  double MonotonicSeconds() override;
};

class Win32LocaleSource : public platform::LocaleSource {
 public:
  Locale Current() override;
};

// Lets the thread's pending window messages run, as the host's own message
// loop would.
class Win32EventPump : public platform::EventPump {
 public:
  void RunPending() override;
  // Runs the watch while the standard input handle is signalled (console
  // input waiting).
  void WatchInput(std::function<void()> onInput) override { onInput_ = std::move(onInput); }
  void StopWatchingInput() override { onInput_ = nullptr; }
  int AddSource(std::function<void()> run) override { return sources_.Add(std::move(run)); }
  void RemoveSource(int id) override { sources_.Remove(id); }

 private:
  std::function<void()> onInput_;
  platform::PumpSources sources_;
};

class Win32Component : public platform::Component {
 public:
  explicit Win32Component(HMODULE module = nullptr) : module_(module) {}
  void SetModule(HMODULE module) { module_ = module; }
  Text Folder() override;
  char16_t PathSeparator() override { return u'\\'; }

 private:
  HMODULE module_;
};

class Win32TextCodec : public platform::TextCodec {
 public:
  std::string ToAnsi(TextView text) override;
  Text FromAnsi(std::string_view bytes) override;
};

// CreateObject: the ProgID's class through CLSIDFromProgID and
// CoCreateInstance.
class Win32ObjectFactory : public platform::ObjectFactory {
 public:
  std::shared_ptr<Object> Create(const Text& progId) override;
};

// Installs the Win32 platform for the process; `module` is the DLL (or
// program) whose folder is the component's folder.
void InstallWin32Platform(HMODULE module);

// The full path of a loaded module; empty when the system cannot say.
std::wstring ModuleFileName(HMODULE module);

}  // namespace qm::win32
