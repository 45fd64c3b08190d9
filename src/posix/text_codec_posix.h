// The locale's code set on POSIX, converted with iconv.
#pragma once

#include <string>

#include "platform/text_codec.h"

namespace qm::posix {

// UTF-16 to and from a named code set; characters the code set lacks (and
// bytes that are not text in it) become "?".
std::string EncodeText(TextView text, const std::string& codeSet);
Text DecodeText(std::string_view bytes, const std::string& codeSet);

// The code set of the environment's character type (LC_ALL, LC_CTYPE, LANG),
// the C locale's when that locale is not installed.
std::string EnvironmentCodeSet();

class PosixTextCodec : public platform::TextCodec {
 public:
  PosixTextCodec() : codeSet_(EnvironmentCodeSet()) {}
  explicit PosixTextCodec(std::string codeSet) : codeSet_(std::move(codeSet)) {}

  const std::string& CodeSet() const { return codeSet_; }

  std::string ToAnsi(TextView text) override { return EncodeText(text, codeSet_); }
  Text FromAnsi(std::string_view bytes) override { return DecodeText(bytes, codeSet_); }

 private:
  std::string codeSet_;
};

}  // namespace qm::posix
