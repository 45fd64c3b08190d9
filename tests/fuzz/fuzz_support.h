// What the harnesses share: a fuzzer's bytes taken apart into the arguments
// of a call, a property that must hold, a scratch folder.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.h"

namespace qm::fuzz {

// A property of the reader that must hold: a finding when it does not.
inline void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// A folder of the process's own for the files a harness writes, in $TMPDIR
// and then its TMPDIR, removed when the process exits (libFuzzer may end it
// without: ./run fuzz gives it a TMPDIR of its own).
inline const std::string& ScratchFolder() {
  // Never destroyed: the removal at exit runs after the destructors of
  // statics made before it was registered.
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillmoor-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    setenv("TMPDIR", pattern.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return new std::string(pattern);
  }();
  return *folder;
}

// Taking a fuzzer's bytes apart into the arguments of a call: a leading byte
// for a choice, then parts split at NUL bytes, the last part the rest.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 when none is left.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // The bytes up to the next NUL (taken, not returned), or all that is left.
  std::string_view Part() {
    size_t end = rest_.find('\0');
    std::string_view part = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return part;
  }

  std::string_view Rest() {
    std::string_view rest = rest_;
    rest_ = {};
    return rest;
  }

  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Bytes as 16-bit units, two bytes each (little-endian), so that every unit
// a string can hold, unpaired surrogates included, is reached.
inline Text Units(std::string_view bytes) {
  Text text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                  static_cast<uint8_t>(bytes[i + 1]) << 8);
  }
  return text;
}

}  // namespace qm::fuzz
