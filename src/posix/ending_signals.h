// What the program undoes when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it:
// files still being written are removed, the progress line is erased and
// the terminal gets back the modes it had. The process then ends by the same
// signal, so that its parent sees the usual status (130 for Ctrl-C).
//
// The handlers are installed with the first registration, for the signals
// that still have their default action then: one that is ignored, or that
// another part of the program handles, stays as it is. Everything here may be
// called from any thread; the handler itself only makes async-signal-safe
// calls.
#pragma once

#include <termios.h>

#include <string>

namespace qm::posix {

// A file removed if an ending signal arrives before Forget is called. At most
// a few are registered at once; a path that does not fit the fixed table is
// left to the next run's clean-up. Answers the slot to pass to Forget (-1
// when the path could not be registered).
int RemoveOnEndingSignal(const std::string& path);
void ForgetRemoval(int slot);

// Whether an updating line stands unfinished on standard error.
void SetProgressLineShown(bool shown);

// The terminal modes to restore on standard input; nullptr when the
// program's own modes are back.
void RestoreTerminalOnEndingSignal(const termios* modes);

}  // namespace qm::posix
