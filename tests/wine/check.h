// A small harness for the programs that run under Wine: one "ok - name" or
// "not ok - name: detail" line per check, counted by run-tests.
#pragma once

#include <cstdio>
#include <string>

#include "core/text.h"

namespace qm::winetest {

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline void Check(bool ok, const std::string& name, const std::string& detail = {}) {
  if (ok) {
    std::printf("ok - %s\n", name.c_str());
  } else {
    ++Failures();
    std::printf("not ok - %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  std::fflush(stdout);
}

inline void CheckText(const Text& actual, const Text& expected, const std::string& name) {
  Check(actual == expected, name,
        "got \"" + ToUtf8(actual) + "\", expected \"" + ToUtf8(expected) + "\"");
}

inline std::string Hex(long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

inline void CheckHr(long actual, long expected, const std::string& name) {
  Check(actual == expected, name, "got " + Hex(actual) + ", expected " + Hex(expected));
}

inline int Finish() { return Failures() == 0 ? 0 : 1; }

}  // namespace qm::winetest
