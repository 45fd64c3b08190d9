// What a report run tells its user while it runs: how far the document has
// come, and notes (where the report went, texts that did not fit their
// field). The host decides where they go; the engine only says them.
#pragma once

#include <memory>
#include <string>

namespace qm::reportengine {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // After each printed section: the pages and sections of the document so
  // far. Called often; a reporter shows it as often as it likes.
  virtual void Progress(int pages, int sections) = 0;
  // The document is complete: no more progress follows for it.
  virtual void EndProgress() = 0;
  // One line for the user, without a line end; any progress shown is ended
  // first.
  virtual void Note(const std::string& line) = 0;
};

// The command's reporter: the progress as one updating line on a terminal's
// standard error (nothing when it is not a terminal), each note as a
// "quillmoor: " line there.
std::shared_ptr<Reporter> StandardErrorReporter();

}  // namespace qm::reportengine
