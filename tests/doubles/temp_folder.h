// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` inside the folder; nothing is created.
  std::string Path(std::string_view name) const;

 private:
  std::string path_;
};

// The names of a folder's entries, sorted; empty for a missing folder.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace qm::test
