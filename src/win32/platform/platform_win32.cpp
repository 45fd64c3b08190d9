/*
 * Fills a platform::Platform with the addresses of this file's static objects and installs it for
 * the process, and works out a loaded module's path, from which the component's folder is cut.
 */
#include "win32/platform/platform_win32.h"

namespace qm::win32 {

namespace {
// Static storage, because the platform is given plain pointers to these objects.
Win32Registry registry;
Win32UserSettings userSettings;
Win32FileSystem files;
Win32MessageDialog messages;
Win32Clock clock;
Win32LocaleSource localeSource;
Win32EventPump events;
Win32Component component;
Win32TextCodec codec;
Win32ObjectFactory objects;
}  // namespace

void InstallWin32Platform(HMODULE module) {
  component.SetModule(module);
  platform::Platform installed;
  installed.registry = &registry;
  installed.userSettings = &userSettings;
  installed.files = &files;
  installed.messages = &messages;
  installed.clock = &clock;
  installed.locale = &localeSource;
  installed.events = &events;
  installed.component = &component;
  installed.codec = &codec;
  installed.objects = &objects;
  platform::Install(installed);
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // The length comes back without the NUL when the path fits, else as the buffer size: 300
    // characters fill 260, then fit in 520.
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that filled the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

Text Win32Component::Folder() {
  const std::wstring path = ModuleFileName(module_);
  // C:\App\q.dll gives C:\App, without the last separator.
  const size_t end = path.find_last_of(L"\\/");
  if (end == std::wstring::npos) return {};
  return Text(reinterpret_cast<const char16_t*>(path.data()), end);
}

}  // namespace qm::win32
