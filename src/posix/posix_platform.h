// Every platform interface on POSIX, owned in one place: the command's
// start-up installs it once and then names the parts it configures (the
// folder of --app-folder, the makers of the engines by ProgID).
#pragma once

#include "platform/platform.h"
#include "posix/clock_posix.h"
#include "posix/component_posix.h"
#include "posix/event_pump_posix.h"
#include "posix/file_system_posix.h"
#include "posix/locale_posix.h"
#include "posix/progid_table.h"
#include "posix/registry_file.h"
#include "posix/terminal_message_dialog.h"
#include "posix/text_codec_posix.h"
#include "posix/user_settings_file.h"

namespace qm::posix {

class PosixPlatform {
 public:
  // Reads the environment: the locale, the code set and the settings files
  // (QUILLMOOR_MACHINE_SETTINGS, QUILLMOOR_USER_SETTINGS).
  PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // The interfaces as the core reaches them.
  platform::Platform Interfaces();

  RegistryFile registry;
  UserSettingsFile userSettings;
  PosixFileSystem files;
  TerminalMessageDialog messages;
  PosixClock clock;
  PosixLocaleSource locale;
  PosixEventPump& events;  // the process's one pump
  PosixComponent component;
  PosixTextCodec codec;
  ProgIdTable objects;
};

// Creates the process's platform on the first call and installs it; later
// calls answer the same one and install it again.
PosixPlatform& InstallPosixPlatform();

}  // namespace qm::posix
