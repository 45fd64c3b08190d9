// Helpers of the engine tests: engines writing into a temporary folder, the
// words of their PDFs placed as pdftotext reads them, and the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doubles/scoped_env.h"
#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"
#include "reportengine/report_engine.h"

namespace qm::reportengine::test {

// The common test helpers (temporary folders, files, commands, PDFs read
// back) are reached under this namespace too.
using namespace qm::test;

bool FileExists(const std::string& path);
// The names of the ordinary files in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

// A word as pdftotext -bbox places it, in points from the page's top-left.
struct WordBox {
  int page = 0;  // from 1
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
std::vector<WordBox> PdfWords(const std::string& pdfPath);
// The first word that is `text`; a failure when there is none.
WordBox FindWord(const std::vector<WordBox>& words, const std::string& text);

// An engine delivering into `folder` that starts with `target`; the
// process's event pump is installed for its preview.
std::shared_ptr<ReportEngine> MakeEngine(const std::string& folder, int32_t target,
                                         const std::string& printCommand = "false");
// Loads the definition file through the engine interface.
void Load(report::Report& engine, const std::string& path);
void SetText(report::Report& engine, const char16_t* section, const char16_t* field,
             const Text& text);

// Standard input taken from /dev/null while it lives, so that no test
// depends on being started from a terminal.
class NoTerminalInput {
 public:
  NoTerminalInput();
  ~NoTerminalInput();
  NoTerminalInput(const NoTerminalInput&) = delete;
  NoTerminalInput& operator=(const NoTerminalInput&) = delete;

 private:
  int saved_;
};

// What the code under test writes to standard error while it lives.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  std::string Text();

 private:
  int saved_;
  std::string path_;
};

}  // namespace qm::reportengine::test
