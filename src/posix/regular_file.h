// Opening a file that must be an ordinary file. A named pipe, a device, a
// folder or a socket in its place is refused at once, without opening it
// (a pipe would block the reader forever, a device may never end), and so
// are a link that leads nowhere and a loop of links: neither is a missing
// file that defaults could stand in for.
#pragma once

#include <string>

namespace qm::posix {

class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Opens `path` for reading. Afterwards exactly one holds: the file is open
  // (fd() >= 0), it is missing (Missing()), something else stands there
  // (Refusal() says what), or opening failed (Error() is the errno).
  static RegularFile Open(const std::string& path);

  int fd() const { return fd_; }
  bool Missing() const { return missing_; }
  int Error() const { return error_; }
  // "a named pipe (FIFO)", "a folder", "a symbolic link to 'x', which does
  // not exist"...; empty when the path names an ordinary file or nothing.
  const std::string& Refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  bool missing_ = false;
  int error_ = 0;
  std::string refusal_;
};

// What stands at `path` in place of an ordinary file, as Refusal() words it;
// empty for an ordinary file, a missing one, or one that cannot be looked at.
std::string NotRegularFile(const std::string& path);

// The file `path` finally names: `path` itself, or the end of its chain of
// symbolic links. Empty, with Refusal-style words in `refusal`, for a link
// that leads nowhere or a loop of links.
std::string FinalTarget(const std::string& path, std::string& refusal);

}  // namespace qm::posix
