// A new, empty file of our own in the temporary folder ($TMPDIR, else /tmp),
// removed when the object goes, on every path out, and by a signal that ends
// the program.
#pragma once

#include <string>

namespace qm::dbengine {

class TemporaryFile {
 public:
  // Created with mkstemp, readable and writable by this user only. Fails
  // with 3051 naming the folder when no file can be created there.
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int removal_ = -1;  // its slot among the files an ending signal removes
};

}  // namespace qm::dbengine
