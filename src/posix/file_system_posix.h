// The file system on POSIX: file names are UTF-8, a name starting with "."
// is hidden.
#pragma once

#include "platform/file_system.h"

namespace qm::posix {

class PosixFileSystem : public platform::FileSystem {
 public:
  bool IsOrdinaryFile(const Text& path) override;
  Text PathTooLong(const Text& path) override;  // in path_length.cpp
  void AppendBytes(const Text& path, std::string_view bytes) override;
};

}  // namespace qm::posix
