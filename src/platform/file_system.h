// The file system as the component needs it.
#pragma once

#include <string_view>

#include "core/text.h"

namespace qm::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True for an ordinary file; false for a missing entry, a folder, a device,
  // and hidden or system files (on POSIX a name starting with "." is hidden).
  // A path the system refuses to look up fails with a RunTimeError.
  virtual bool IsOrdinaryFile(const Text& path) = 0;

  // Why the system cannot name the path because it is too long (the whole
  // path, or one name in it), or the empty text when it can. Where the
  // system has no such limit to tell, the empty text.
  virtual Text PathTooLong(const Text& path) {
    (void)path;
    return {};
  }

  // Appends the bytes to the file, creating it when missing, in one write so
  // that entries of two processes never interleave. Fails with a
  // RunTimeError.
  virtual void AppendBytes(const Text& path, std::string_view bytes) = 0;
};

}  // namespace qm::platform
