/*
 * Builds the process's one set of platform objects and hands the core pointers to them; the
 * function-local static keeps them alive until the program exits, so the installed pointers stay
 * valid.
 */
#include "posix/posix_platform.h"

namespace qm::posix {

PosixPlatform::PosixPlatform()
    : registry(MachineSettingsPath()),
      userSettings(UserSettingsPath()),
      events(EventPumpInstance()) {}

platform::Platform PosixPlatform::Interfaces() {
  return platform::Platform{&registry, &userSettings, &files,     &messages, &clock,
                            &locale,   &events,       &component, &codec,    &objects};
}

PosixPlatform& InstallPosixPlatform() {
  static PosixPlatform instance;
  platform::Install(instance.Interfaces());
  return instance;
}

}  // namespace qm::posix
