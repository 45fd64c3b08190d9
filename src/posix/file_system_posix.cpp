#include "posix/file_system_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/error.h"
#include "posix/write_all.h"

namespace qm::posix {

namespace {

using err::kBadFileName;
using err::kDiskFull;
using err::kPathFileAccess;
using err::kPathNotFound;

// The system's name of the path; a NUL inside the text would cut the name
// short and silently name another file, so it is refused.
std::string SystemName(const Text& path) {
  if (path.find(u'\0') != Text::npos) throw RunTimeError(kBadFileName, u"Bad file name or number");
  return ToUtf8(path);
}

bool HasHiddenName(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  return start < name.size() && name[start] == '.';
}

RunTimeError LookUpFailure(int error) {
  if (error == ENAMETOOLONG || error == ELOOP || error == EINVAL)
    return RunTimeError(kBadFileName, u"Bad file name or number");
  return RunTimeError(kPathFileAccess, u"Path/File access error");
}

RunTimeError AppendFailure(int error, const Text& path) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return RunTimeError(kPathNotFound, u"Path not found: " + path);
    case ENOSPC:
    case EDQUOT:
      return RunTimeError(kDiskFull, u"Disk full: " + path);
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return RunTimeError(kBadFileName, u"Bad file name or number: " + path);
    default:
      return RunTimeError(kPathFileAccess, u"Path/File access error: " + path);
  }
}

}  // namespace

bool PosixFileSystem::IsOrdinaryFile(const Text& path) {
  const std::string name = SystemName(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    // A component that is a file, not a folder, means the entry is not there.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw LookUpFailure(errno);
  }
  return S_ISREG(info.st_mode) && !HasHiddenName(name);
}

void PosixFileSystem::AppendBytes(const Text& path, std::string_view bytes) {
  const std::string name = SystemName(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw AppendFailure(errno, path);

  // One write under the file's lock: another process's entry never lands
  // inside this one, not even on a network share or after a short write.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const bool written = WriteAll(fd, bytes);
  const int writeError = errno;
  // On Linux the descriptor is gone even when close is interrupted; closing
  // releases the lock.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  const int closeError = errno;
  if (!written) throw AppendFailure(writeError, path);
  if (!closed) throw AppendFailure(closeError, path);
}

}  // namespace qm::posix
