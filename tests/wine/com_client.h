// What the C++ clients of the DLL share: a BSTR owned for a scope, and wide
// text made printable for the check lines.
#pragma once

#include <windows.h>

#include <string>

namespace qm::winetest {

struct Bstr {
  BSTR value;
  explicit Bstr(const wchar_t* text) : value(text ? SysAllocString(text) : nullptr) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

// ASCII as it is, anything else as "?"; "(null)" for a NULL text.
inline std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  std::string result;
  for (; *text; ++text) result += *text < 128 ? static_cast<char>(*text) : '?';
  return result;
}

}  // namespace qm::winetest
