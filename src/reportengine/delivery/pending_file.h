// A file being written into a folder has no final name until it is
// complete, and then takes a name that nobody has: no file is ever replaced,
// and runs side by side never take each other's names.
//
// Where the file system allows it the file is unnamed (O_TMPFILE) and
// vanishes with its process whatever ends it. Elsewhere it is a hidden
// ".<hint>-<pid>-<n>.part" file, locked by its writer, removed by an ending
// signal, and removed by a later run in the folder once its writer is gone.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm::reportengine {

class PendingFile {
 public:
  enum class Kind {
    kUnnamedWherePossible,
    kHiddenPart,  // always the hidden file (for file systems without unnamed files)
  };

  // Creates the file in `folder`, which must exist; `hint`, kept to the
  // characters of a harmless file name, starts the hidden name. Fails with a
  // RunTimeError naming the folder.
  PendingFile(const std::string& folder, std::string_view hint,
              Kind kind = Kind::kUnnamedWherePossible);
  // Removes the file unless it was published; closes it.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Open for reading and writing, before and after publishing: the bytes
  // read through it are this file's whatever becomes of any name.
  int Descriptor() const { return fd_; }
  // False for the hidden file.
  bool Unnamed() const { return partPath_.empty(); }

  // Gives the file the first name of nameFor(first), nameFor(first + 1), ...
  // (names within the folder) that no entry of the folder has, and answers
  // the number it took. Fails with a RunTimeError naming the folder.
  int Publish(const std::function<std::string(int)>& nameFor, int first = 1);
  // Gives the file exactly `name`; fails when the folder has it already.
  void PublishAs(const std::string& name);
  // The final path once published, "" before.
  const std::string& Path() const { return path_; }

 private:
  void ReadyToName();
  // True when the file now has `path`; false when the name is taken.
  bool TryName(const std::string& path);
  void Named(const std::string& path);

  std::string folder_;
  std::string partPath_;  // the hidden file's path; "" when unnamed
  std::string path_;
  int fd_ = -1;
  int removalSlot_ = -1;
};

// Every byte from the start of the open file `fd`. Fails with a
// RunTimeError mentioning `shownAs`.
std::string ReadWholeFile(int fd, const std::string& shownAs);

// Writes `bytes` to a new file in `folder` under the first free name that
// nameFor(1), nameFor(2), ... gives, and answers its path. Nothing is ever
// seen under that name but the whole content.
std::string WriteNewFile(const std::string& folder, std::string_view hint, std::string_view bytes,
                         const std::function<std::string(int)>& nameFor);

// Removes the hidden files in `folder` that runs cut short left behind: those
// whose writer process is gone and whose lock nobody holds. PendingFile calls
// it once per folder and process.
void RemoveAbandonedParts(const std::string& folder);

}  // namespace qm::reportengine
