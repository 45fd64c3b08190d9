/*
 * Looks at a path with stat before opening it, then checks the opened descriptor with fstat, so
 * that the answer is about the file actually held. A RegularFile owns its descriptor and closes it
 * when destroyed or assigned over. Open, NotRegularFile and FinalTarget word their refusals
 * through the same helpers, so one obstacle reads alike from each.
 */
#include "posix/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qm::posix {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not an ordinary file";
}

std::string LinkText(const std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  return length < 0 ? std::string() : std::string(buffer.data(), static_cast<size_t>(length));
}

// Why a path that stat cannot follow is no missing file: a link that leads
// nowhere or a loop of links; empty for a plainly missing entry.
std::string BrokenLink(const std::string& path, int statError) {
  if (statError == ELOOP) return "a loop of symbolic links";
  struct stat info {};
  // lstat looks at the link itself where stat followed it, so ENOENT from stat together with a
  // link here means that the target is gone.
  if (statError == ENOENT && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return "a symbolic link to '" + LinkText(path) + "', which does not exist";
  return {};
}

}  // namespace

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      missing_(other.missing_),
      error_(other.error_),
      refusal_(std::move(other.refusal_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-assignment would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    missing_ = other.missing_;
    error_ = other.error_;
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

RegularFile RegularFile::Open(const std::string& path) {
  RegularFile file;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Saved first, because the lstat inside BrokenLink may overwrite errno.
    const int error = errno;
    file.refusal_ = BrokenLink(path, error);
    if (file.refusal_.empty()) {
      if (error == ENOENT || error == ENOTDIR)
        file.missing_ = true;
      else
        file.error_ = error;
    }
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.refusal_ = KindOf(info.st_mode);
    return file;
  }
  // Something else may take the file's place between the look and the
  // open: without blocking, and checked again on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      file.missing_ = true;
    else
      file.error_ = error;
    return file;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.refusal_ = KindOf(info.st_mode);
    ::close(fd);
    return file;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Set only once both checks have passed: on the earlier returns fd_ stays -1 and the destructor
  // closes nothing.
  file.fd_ = fd;
  return file;
}

std::string NotRegularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return BrokenLink(path, errno);
  return S_ISREG(info.st_mode) ? std::string() : KindOf(info.st_mode);
}

std::string FinalTarget(const std::string& path, std::string& refusal) {
  refusal.clear();
  struct stat info {};
  // A path whose last part is no link comes back unchanged, even when nothing stands there yet.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  refusal = BrokenLink(path, errno);
  // realpath can fail for other reasons too, such as a folder that may not be searched; these
  // words keep an empty result from coming back without a refusal.
  if (refusal.empty()) refusal = "a symbolic link that cannot be followed";
  return {};
}

}  // namespace qm::posix
