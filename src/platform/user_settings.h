// The runtime's per-user settings store: text entries addressed by
// application, section and key.
#pragma once

#include "core/text.h"

namespace qm::platform {

class UserSettings {
 public:
  virtual ~UserSettings() = default;

  // The stored text, or `fallback` when there is no such entry.
  virtual Text Get(const Text& application, const Text& section, const Text& key,
                   const Text& fallback) = 0;
  // Only the host writes settings (the quillmoor command's settings verb);
  // a failure is a RunTimeError.
  virtual void Set(const Text& application, const Text& section, const Text& key,
                   const Text& value) = 0;
};

}  // namespace qm::platform
