// Settings files that several processes read and write: whole-file reads
// that notice another process's change, and read-modify-write updates that
// hold a lock across the whole update and replace the file atomically, so
// that a crash or a second writer never leaves a damaged or stale file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qm::posix {

// Identifies one version of a file: a replaced file has a new inode, an
// edited one a new time or size.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file now (exists false when it is missing).
FileStamp StampOf(const std::string& path);

struct FileContents {
  FileStamp stamp;      // of the version read
  std::string bytes;    // empty for a missing file
  int error = 0;        // errno when the file exists but could not be read
  std::string refusal;  // what stands there instead of an ordinary file (see RegularFile)
};

// The whole file; a missing file is no error. A named pipe, a device, a
// folder, a link that leads nowhere or a loop of links is never read: it
// answers EINVAL and says what it is in `refusal`.
FileContents ReadWholeFile(const std::string& path);

// True when this process could replace the file: the file, when it exists,
// is an ordinary file (through its links) that is writable, and its folder
// (or, for a folder still to be made, the nearest folder that exists) lets us
// create entries. A location that cannot be created is not writable.
bool CanReplaceFile(const std::string& path);

// How a file is created when it is missing.
struct NewFileModes {
  mode_t file = 0644;
  mode_t folder = 0755;
};

enum class Change { Write, Keep, Refuse };

// Under an exclusive lock on the file's name + ".lock" (held until the
// update ends):
// reads the current file into `contents`, lets `modify` change its bytes,
// and when it answers Write, writes them to a temporary file beside `path`,
// syncs it and renames it over `path`; `contents` then holds the new version
// and its stamp. When `path` is a symbolic link, the file it leads to is the
// one replaced (the temporary file and the lock lie beside it), and the
// link stays.
// Missing folders are made first; an existing file keeps its permission
// bits and owner. Answers 0, the errno of the step that failed (EINVAL, with
// `contents.refusal`, for something that is not an ordinary file), or
// ECANCELED when `modify` refused (the file is then left as it was).
int UpdateFile(const std::string& path, NewFileModes modes,
               const std::function<Change(std::string& bytes)>& modify, FileContents& contents);

}  // namespace qm::posix
