// The system's ANSI code page (the locale's code set on POSIX), used for the
// registry and the error log.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace qm::platform {

class TextCodec {
 public:
  virtual ~TextCodec() = default;

  // Characters the code page lacks become "?".
  virtual std::string ToAnsi(TextView text) = 0;
  virtual Text FromAnsi(std::string_view bytes) = 0;
};

}  // namespace qm::platform
