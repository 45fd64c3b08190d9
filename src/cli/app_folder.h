// Which folder the command takes as the application folder.
#pragma once

#include <optional>
#include <string>

#include "cli/arguments.h"

namespace qm::cli {

// In order: --app-folder; the QUILLMOOR_APP_FOLDER variable; for a program
// installed as PREFIX/bin/quillmoor, PREFIX/share/quillmoor/example. Nothing
// when none applies: the component then uses its own folder, as on Windows.
// A folder named by the user that is not one is a UsageError naming where
// the name came from. `programFolder` is the folder the program lies in.
std::optional<std::string> ChooseAppFolder(const Arguments& args, const std::string& programFolder);

}  // namespace qm::cli
