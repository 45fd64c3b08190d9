// Running the quillmoor command as a user would, in a scratch folder with
// its own settings files and output folder.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"
#include "support/property_db.h"

namespace qm::test {

struct Outcome {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// A run started in the background.
struct Started {
  pid_t pid = -1;
  std::string out;  // where its standard output and error go
  std::string err;
};

class CommandRunner {
 public:
  // An application folder holding the example definition and logo; the
  // database is the caller's (PropertyDb in App()) or the example's.
  explicit CommandRunner(bool exampleDatabase = false);

  const std::string& App() const { return app_.Path(); }
  const std::string& Output() const { return output_.Path(); }
  std::map<std::string, std::string> env;  // added to the command's environment
  std::string input;                       // its standard input (none when empty)

  // Runs quillmoor with the arguments (each quoted for the shell).
  Outcome Run(const std::vector<std::string>& args) const;
  // Starts quillmoor in the background, with `input` as its standard input;
  // `tag` names its files, so that runs side by side keep theirs apart.
  Started Start(const std::vector<std::string>& args, const std::string& tag) const;
  Outcome Wait(const Started& run) const;
  // The shell command that becomes quillmoor with the runner's environment,
  // in its scratch folder (the shell execs, so the process is quillmoor's).
  std::string Command(const std::vector<std::string>& args) const;

  std::vector<std::string> Files(const std::string& folder, const std::string& suffix) const;

 private:
  TempFolder app_;
  TempFolder output_;
  TempFolder scratch_;
};

}  // namespace qm::test
