// Where finished documents go: numbered PDF files in the output folder,
// named so that no data value can steer the path.
#pragma once

#include <string>
#include <string_view>

namespace qm::reportengine {

// `text` as one harmless file-name part: letters, digits, '.', '-', '_' and
// '@' kept, every other byte an underscore, no leading dot, at most
// `maxLength` bytes; "report" when nothing is left.
std::string SafeFileComponent(std::string_view text, size_t maxLength = 64);

// Creates the folder when it is missing (one level); fails with a
// RunTimeError naming it when it cannot be had.
void EnsureFolder(const std::string& folder);

struct OutputName {
  std::string path;   // folder/stem.pdf
  std::string title;  // the stem, e.g. "Expenses-0001"
};

// The next free "<definition>-<NNNN>[-<recipient>].pdf" in the folder. The
// number counts up for the whole process and skips names already on disk,
// so a run never overwrites an earlier report.
OutputName NextOutputName(const std::string& folder, std::string_view definitionName,
                          std::string_view recipient);

// A private name in the folder for a document still being written.
std::string PartialOutputPath(const std::string& folder, std::string_view definitionName);

}  // namespace qm::reportengine
