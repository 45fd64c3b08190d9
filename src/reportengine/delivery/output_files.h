// Where finished documents go: numbered PDF files in the output folder,
// named so that no data value can steer the path.
#pragma once

#include <string>
#include <string_view>

#include "reportengine/delivery/pending_file.h"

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
  std::string title;  // the stem, e.g. "Sales-0001"
};

// Gives the finished report `file` the next free
// "<definition>-<NNNN>[-<recipient>].pdf" in its folder. The number counts up
// for the whole process; a name already taken, by an earlier report or by a
// run beside this one, is passed over and never replaced.
OutputName PublishReport(PendingFile& file, std::string_view definitionName,
                         std::string_view recipient);

}  // namespace qm::reportengine
