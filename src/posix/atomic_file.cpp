#include "posix/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "posix/regular_file.h"
#include "posix/write_all.h"

namespace qm::posix {

namespace {

// Closes the descriptor when it goes; closing a lock file releases its lock.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and answers the errno of a failed close (0 when it worked).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

FileStamp StampFrom(const struct stat& info) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                     static_cast<long long>(info.st_mtim.tv_nsec);
  return stamp;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Makes the folder and every missing folder above it.
int MakeFolders(const std::string& folder, mode_t mode) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (!IsMissing(errno)) return errno;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    if (const int error = MakeFolders(parent, mode)) return error;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

int SyncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int LockExclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Writes the bytes beside `path` and renames them over it; `stamp` gets the
// new version's identity.
int ReplaceFile(const std::string& path, const std::string& bytes, NewFileModes modes,
                FileStamp& stamp) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;

  std::string temporaryName = path + ".tmp-XXXXXX";
  std::vector<char> name(temporaryName.begin(), temporaryName.end());
  name.push_back('\0');
  Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return errno;
  temporaryName = name.data();

  const auto fail = [&](int error) {
    ::unlink(temporaryName.c_str());
    return error;
  };
  const mode_t mode = exists ? (existing.st_mode & 07777) : modes.file;
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  // A file written on someone's behalf (an administrator editing a user's
  // settings) stays theirs; only a privileged writer can do this, and the
  // others own the file already.
  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
    (void)::fchown(fd.get(), existing.st_uid, existing.st_gid);
  if (!WriteAll(fd.get(), bytes)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  struct stat written {};
  if (::fstat(fd.get(), &written) != 0) return fail(errno);
  if (const int error = fd.Close()) return fail(error);
  if (::rename(temporaryName.c_str(), path.c_str()) != 0) return fail(errno);
  stamp = StampFrom(written);
  // Makes the rename itself survive a crash; the new version is in place
  // either way, so a failure here does not fail the update.
  SyncFolder(FolderOf(path));
  return 0;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileStamp{};
  return StampFrom(info);
}

FileContents ReadWholeFile(const std::string& path) {
  FileContents contents;
  const RegularFile file = RegularFile::Open(path);
  if (!file.Refusal().empty()) {
    contents.error = EINVAL;
    contents.refusal = file.Refusal();
    return contents;
  }
  if (file.fd() < 0) {
    contents.error = file.Error();
    return contents;
  }
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    contents.error = errno;
    return contents;
  }
  contents.stamp = StampFrom(info);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      contents.error = errno;
      contents.bytes.clear();
      return contents;
    }
    if (got == 0) break;
    contents.bytes.append(buffer, static_cast<size_t>(got));
  }
  return contents;
}

bool CanReplaceFile(const std::string& linkOrFile) {
  std::string refusal;
  const std::string path = FinalTarget(linkOrFile, refusal);
  if (!refusal.empty()) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), W_OK) != 0) return false;
  } else if (!IsMissing(errno)) {
    return false;
  }
  // The replacement and the lock file are made in the folder.
  std::string folder = FolderOf(path);
  for (;;) {
    if (::stat(folder.c_str(), &info) == 0) break;
    if (!IsMissing(errno)) return false;
    const std::string parent = FolderOf(folder);
    if (parent == folder) return false;
    folder = parent;
  }
  return S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

int UpdateFile(const std::string& path, NewFileModes modes,
               const std::function<Change(std::string& bytes)>& modify, FileContents& contents) {
  if (const int error = MakeFolders(FolderOf(path), modes.folder)) return error;
  // Through a link, the file it leads to is replaced and the link stays;
  // the lock lies beside that file too, so that writers who name the file
  // by its link and by its own name still take turns.
  const std::string target = FinalTarget(path, contents.refusal);
  if (!contents.refusal.empty()) {
    contents.error = EINVAL;
    return EINVAL;
  }
  const std::string lockPath = target + ".lock";
  Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, modes.file));
  if (!lock.valid()) return errno;
  if (const int error = LockExclusively(lock.get())) return error;

  contents = ReadWholeFile(target);
  if (contents.error) return contents.error;
  std::string bytes = contents.bytes;
  switch (modify(bytes)) {
    case Change::Refuse:
      return ECANCELED;
    case Change::Keep:
      return 0;
    case Change::Write:
      break;
  }
  FileStamp stamp;
  if (const int error = ReplaceFile(target, bytes, modes, stamp)) return error;
  contents.bytes = std::move(bytes);
  contents.stamp = stamp;
  return 0;
}

}  // namespace qm::posix
