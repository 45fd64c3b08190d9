// The real Jet files the tests read (shared, read-only, never copied into the
// repository), scratch folders for damaged copies, and reading results back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "core/variant.h"
#include "data/dbengine.h"

namespace qm::dbengine::testing {

// A fixture file by name ("jet4-types.mdb"); fails the test when it is not
// there rather than passing without it.
std::filesystem::path JetFixture(std::string_view name);

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return folder_; }
  std::filesystem::path Path(std::string_view name) const { return folder_ / name; }
  // The names of the files in the folder.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path folder_;
};

// Points TMPDIR at a folder while it lives, so a test sees the engine's
// temporary files.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::filesystem::path& folder);
  ~TemporaryFolderOverride();
  TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
  TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

std::shared_ptr<data::Database> OpenJet(const std::filesystem::path& file);

// Every row of the statement's result, the named columns of each.
std::vector<std::vector<Variant>> SelectRows(data::Database& database, const Text& sql,
                                             const std::vector<Text>& columns);

inline Text PathText(const std::filesystem::path& file) { return FromUtf8(file.string()); }

}  // namespace qm::dbengine::testing
