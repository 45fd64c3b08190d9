// Where the component lives, and how paths are spelled on this platform.
#pragma once

#include "core/text.h"

namespace qm::platform {

class Component {
 public:
  virtual ~Component() = default;

  // The folder of the library or program the core is linked into, without a
  // trailing separator.
  virtual Text Folder() = 0;
  // "\" on Windows, "/" elsewhere: every path the core joins, and every path
  // it shows the user, uses it.
  virtual char16_t PathSeparator() = 0;
};

}  // namespace qm::platform
