#include "cli/app_folder.h"

#include <cstdlib>
#include <filesystem>

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

std::string ExistingFolder(const std::string& name, const std::string& from) {
  std::error_code error;
  const fs::path folder = fs::canonical(name, error);
  if (error || !fs::is_directory(folder, error))
    throw UsageError{from + " '" + name + "' is not a folder"};
  return folder.string();
}

// An installed program keeps its example beside it in the prefix's shared
// data; a program in a build tree has no such folder and keeps its own.
std::optional<std::string> InstalledExampleFolder(const std::string& programFolder) {
  const fs::path bin(programFolder);
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path example = bin.parent_path() / "share" / "quillmoor" / "example";
  std::error_code error;
  if (!fs::is_directory(example, error)) return std::nullopt;
  return example.string();
}

}  // namespace

std::optional<std::string> ChooseAppFolder(const Arguments& args,
                                           const std::string& programFolder) {
  if (args.options.count("--app-folder"))
    return ExistingFolder(args.Option("--app-folder"), "--app-folder");
  if (const char* named = std::getenv("QUILLMOOR_APP_FOLDER"); named != nullptr && *named != '\0')
    return ExistingFolder(named, "QUILLMOOR_APP_FOLDER");
  return InstalledExampleFolder(programFolder);
}

}  // namespace qm::cli
