// The log lines that the programs of the Wine tests write: UTF-8, each ended
// by CR LF, appended so that a file may collect several runs.
#pragma once

#include <windows.h>

#include <string>

namespace winetest {

inline std::string Utf8(const std::wstring& text) {
  const int count = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), count, result.data(), size, nullptr, nullptr);
  return result;
}

// A file that cannot be opened loses the line: a log never stops a test.
inline void AppendLogLine(const std::wstring& path, const std::wstring& line) {
  const std::string bytes = Utf8(line) + "\r\n";
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(handle);
}

}  // namespace winetest
