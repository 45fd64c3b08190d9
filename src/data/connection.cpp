#include "core/error.h"
#include "core/variant.h"
#include "data/general.h"
#include "platform/platform.h"
#include "settings/registry.h"

namespace qm::General {

namespace {

constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kDatabaseFile[] = u"property.mdb";
constexpr char16_t kCrLf[] = u"\r\n";

Text LocalDatabasePath(const ModuleData& module) {
  return module.sAppPath + platform::Self().PathSeparator() + kDatabaseFile;
}

// An unreachable location counts as a missing file.
bool OrdinaryFileExists(const Text& path) {
  try {
    return platform::Files().IsOrdinaryFile(path);
  } catch (const RunTimeError&) {
    return false;
  }
}

// A path the system cannot name fails the open anyway; this says why, and
// which setting holds it, instead of reporting a file that is not there.
void RefuseTooLongPath(const ModuleData& module, const Text& path) {
  const Text why = platform::Files().PathTooLong(path);
  if (why.empty()) return;
  const Text setting = path == LocalDatabasePath(module) ? u"apppath" : u"DatabaseLocation";
  throw RunTimeError(err::kBadFileName, u"The database path is too long: " + why +
                                            u". It comes from the setting \"" + setting +
                                            u"\" of section \"" + kSection + u"\".");
}

// The part of the networked search that tolerates failures: the file test,
// the warning and the fall back to the local file. Answers the path to open.
Text ConfirmNetworkPath(ModuleData& module, const Text& configured) {
  const Text local = LocalDatabasePath(module);
  if (OrdinaryFileExists(configured)) {
    module.sDatabaseStatus += Text(kCrLf) + u"Database file found";
    return configured;
  }
  const Text unreachable = Text(u"Unable to access ") + kCrLf + configured + kCrLf +
                           u"Reverting back to " + kCrLf + local;
  try {
    platform::Messages().Show(unreachable, platform::kApplicationTitle);
  } catch (const RunTimeError&) {
    // The account below still tells the story.
  }
  module.sDatabaseStatus += kCrLf + unreachable;
  return local;
}

// Steps 1 to 4: the data folder, the networking switch and the file to open.
Text ChooseDatabasePath(ModuleData& module) {
  module.sAppPath = Registry::ReadSetting(kSection, u"apppath", platform::Self().Folder());
  const int16_t networking = ToInteger(
      Variant(Registry::ReadSetting(kSection, u"Networkable", u"0")), platform::UserLocale());
  if (networking == 0) {
    const Text path = LocalDatabasePath(module);
    module.sDatabaseStatus = u"No networking enabled, using " + path;
    return path;
  }
  const Text configured =
      Registry::ReadSetting(kSection, u"DatabaseLocation", LocalDatabasePath(module));
  module.sDatabaseStatus = u"Networking enabled.  Attempting to use " + configured;
  return ConfirmNetworkPath(module, configured);
}

}  // namespace

bool OpenPropertyDatabase() {
  ModuleData& module = Module();
  try {
    const Text path = ChooseDatabasePath(module);
    auto workspace = DatabaseEngine().Workspaces(0);
    RefuseTooLongPath(module, path);
    auto database = DatabaseEngine().OpenDatabase(path, false, false);
    // Only a complete open replaces what an earlier call left.
    module.objWorkspace = std::move(workspace);
    module.objDatabase = std::move(database);
    return true;
  } catch (const RunTimeError& error) {
    ReportError(u"Start ADO", error);
    platform::Messages().Show(module.sDatabaseStatus, platform::kApplicationTitle);
    return false;
  }
}

}  // namespace qm::General
