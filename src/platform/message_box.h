// Modal message boxes with an OK button only.
#pragma once

#include "core/text.h"

namespace qm::platform {

// The application title, the caption of boxes that have no context.
inline constexpr char16_t kApplicationTitle[] = u"Quillmoor";

class MessageDialog {
 public:
  virtual ~MessageDialog() = default;

  // Returns when the user has closed the box.
  virtual void Show(const Text& text, const Text& caption) = 0;
};

}  // namespace qm::platform
