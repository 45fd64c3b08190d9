/*
 * Creates a file in a folder, lets the caller fill it through a descriptor and gives it a final
 * name last. The constructor tries an unnamed file first and falls back to a hidden one; an empty
 * partPath_ marks the unnamed case, and naming, mode and clean-up all turn on it. Publish and
 * PublishAs set the mode, then let TryName claim a name in a single system call, so a name that
 * another process takes at the same moment comes back as EEXIST and is not overwritten. The first
 * file a process makes in a folder also sweeps out what ended writers left there.
 */
#include "reportengine/delivery/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/error.h"
#include "core/file_name.h"
#include "posix/ending_signals.h"
#include "posix/write_all.h"
#include "reportengine/engine_errors.h"

namespace qm::reportengine {

namespace {

// Enough for every report of many runs side by side in one folder.
constexpr int kMostNamesTried = 100000;
constexpr char kPartEnding[] = ".part";

std::atomic<int> lastPart{0};

[[noreturn]] void Fail(const std::string& what, int error) {
  throw RunTimeError(engine_err::kOutput, FromUtf8(what + ": " + std::strerror(error)),
                     kEngineSource);
}

// The permissions an ordinary new file gets (the hidden one is private
// while it is written).
mode_t OrdinaryFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// File systems without unnamed files say so in one of these.
bool NoUnnamedFiles(int error) {
  // EISDIR comes from kernels that do not know O_TMPFILE: they see the directory flag contained in
  // it and refuse to open a directory for writing.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int OpenUnnamed(const std::string& folder) {
  int fd;
  do {
    // The umask applies to 0666 here, so an unnamed file has its ordinary mode from the start and
    // ReadyToName leaves it alone.
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The pid in a hidden name ".<hint>-<pid>-<n>.part", with the random ending
// of older versions (".part.XXXXXX") allowed; 0 when the name is not one.
pid_t WriterOfPart(const std::string& name) {
  // ".sales-eu-4711-3.part" is taken apart from the right: 3 is the counter and 4711 the pid, so
  // dashes within the hint do no harm. A pid of more than nine digits is refused, which keeps the
  // number within an int.
  if (name.empty() || name[0] != '.') return 0;
  size_t end = name.rfind(kPartEnding);
  if (end == std::string::npos) return 0;
  const size_t after = end + sizeof kPartEnding - 1;
  if (after != name.size() && name.size() - after != 7) return 0;
  // "-<pid>-<n>" stands right before ".part".
  const size_t counter = name.rfind('-', end);
  if (counter == std::string::npos || counter == 0) return 0;
  const size_t pid = name.rfind('-', counter - 1);
  if (pid == std::string::npos) return 0;
  const std::string digits = name.substr(pid + 1, counter - pid - 1);
  const std::string number = name.substr(counter + 1, end - counter - 1);
  if (digits.empty() || number.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<pid_t>(std::stol(digits));
}

// Signal 0 only asks whether the pid exists. EPERM means a live process of another user, so ESRCH
// alone counts as gone.
bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void RemoveIfAbandoned(int folderFd, const std::string& name) {
  const pid_t writer = WriterOfPart(name);
  if (writer <= 0 || writer == ::getpid() || !ProcessIsGone(writer)) return;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of such a name from stalling
  // the sweep.
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  // A writer on another machine sharing the folder still holds its lock.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::unlinkat(folderFd, name.c_str(), 0);
  ::close(fd);
}

void SweepOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    // The lock covers the set alone, so a slow sweep holds up no other thread. Folders are
    // compared as spelled: "/a" and "/a/" are swept separately.
    if (!swept.insert(folder).second) return;
  }
  RemoveAbandonedParts(folder);
}

}  // namespace

PendingFile::PendingFile(const std::string& folder, std::string_view hint, Kind kind)
    : folder_(folder) {
  SweepOnce(folder_);
  if (kind == Kind::kUnnamedWherePossible) {
    fd_ = OpenUnnamed(folder_);
    if (fd_ >= 0) return;
    if (!NoUnnamedFiles(errno)) Fail("cannot create a file in the folder " + folder_, errno);
  }
  std::string name = FileNamePart(hint, ".-_@", 64);
  if (name.empty()) name = "report";
  partPath_ = folder_ + "/." + name + "-" + std::to_string(::getpid()) + "-" +
              std::to_string(++lastPart) + kPartEnding;
  do {
    fd_ = ::open(partPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail("cannot create a file in the folder " + folder_, errno);
  removalSlot_ = posix::RemoveOnEndingSignal(partPath_);
  // Held until the process ends: a later run leaves a locked file alone.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

PendingFile::~PendingFile() {
  // The hidden file is unlinked before its slot is given up, so an ending signal in between still
  // finds it registered. An unnamed file needs no unlink: without a link it goes with its last
  // descriptor.
  if (path_.empty() && !partPath_.empty()) ::unlink(partPath_.c_str());
  posix::ForgetRemoval(removalSlot_);
  if (fd_ >= 0) ::close(fd_);
}

bool PendingFile::TryName(const std::string& path) {
  int error = 0;
  if (Unnamed()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    // Saved at once, since the access() call below may overwrite errno.
    error = errno;
    // Without /proc the descriptor itself is linked (that needs a right
    // ordinary users lack, so it is only the second way).
    if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
      error = errno;
    }
  } else {
    if (::renameat2(AT_FDCWD, partPath_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    error = errno;
    // A file system that cannot rename without replacing can still link.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      if (::link(partPath_.c_str(), path.c_str()) == 0) {
        ::unlink(partPath_.c_str());
        return true;
      }
      error = errno;
    }
  }
  // Only a taken name is worth another try. Anything else, such as a full disk, would fail for the
  // next name too, so it throws instead of sending Publish through all its numbers.
  if (error == EEXIST) return false;
  Fail("cannot name the file " + path, error);
}

void PendingFile::ReadyToName() {
  if (!Unnamed() && ::fchmod(fd_, OrdinaryFileMode()) != 0)
    Fail("cannot name a file in the folder " + folder_, errno);
}

void PendingFile::Named(const std::string& path) {
  path_ = path;
  posix::ForgetRemoval(removalSlot_);
  removalSlot_ = -1;
}

int PendingFile::Publish(const std::function<std::string(int)>& nameFor, int first) {
  // The mode is set before the first try, so a hidden file never appears under its final name with
  // its private 0600.
  ReadyToName();
  for (int n = first; n < first + kMostNamesTried; ++n) {
    const std::string path = folder_ + "/" + nameFor(n);
    if (!TryName(path)) continue;
    Named(path);
    return n;
  }
  Fail("no free file name in the folder " + folder_, EEXIST);
}

void PendingFile::PublishAs(const std::string& name) {
  ReadyToName();
  const std::string path = folder_ + "/" + name;
  if (!TryName(path)) Fail("cannot name the file " + path, EEXIST);
  Named(path);
}

std::string ReadWholeFile(int fd, const std::string& shownAs) {
  std::string bytes;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    // pread leaves the descriptor's own position alone, so a file just written can be read without
    // seeking back. A file of 100000 bytes may come as 65536, 34464 and then 0, which ends the
    // loop.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read " + shownAs, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

std::string WriteNewFile(const std::string& folder, std::string_view hint, std::string_view bytes,
                         const std::function<std::string(int)>& nameFor) {
  PendingFile file(folder, hint);
  if (!posix::WriteAll(file.Descriptor(), bytes))
    Fail("cannot write a new file in the folder " + folder, errno);
  file.Publish(nameFor);
  return file.Path();
}

void RemoveAbandonedParts(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  // This descriptor belongs to the DIR and closedir() closes it. Opening and unlinking relative to
  // it keeps the sweep in the same folder even if the path is renamed meanwhile.
  const int folderFd = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    RemoveIfAbandoned(folderFd, entry->d_name);
  }
  ::closedir(entries);
}

}  // namespace qm::reportengine
