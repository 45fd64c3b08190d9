/*
 * Converts text to and from the system's ANSI code page, calling the system twice each way: once
 * to measure, once to fill.
 */
#include "win32/platform/platform_win32.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

std::string Win32TextCodec::ToAnsi(TextView text) {
  // A zero count is an error to the system call, so empty text returns early.
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int count = static_cast<int>(text.size());
  // The code page's default character (a "?") stands in for what it lacks.
  int size = WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, count, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

Text Win32TextCodec::FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int count = static_cast<int>(bytes.size());
  // With an explicit count no terminating NUL is expected or added, so the size is exactly the
  // text's length.
  int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, wide.data(), size);
  return Text(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}

}  // namespace qm::win32
