/*
 * Builds engines on the test process's own event pump, reads their PDFs back as placed words, and
 * redirects standard streams for the length of a scope. Word positions come from running pdftotext
 * and scanning its markup, so tests compare points on the page and not PDF internals. The stream
 * guards save the old descriptor in the constructor and restore it in the destructor, so nested
 * guards must end in reverse order.
 */
#include "engine_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "posix/event_pump_posix.h"

namespace qm::reportengine::test {

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

double Attribute(const std::string& tag, const std::string& name) {
  // Skips the name, the equals sign and the opening quote, and atof stops at the closing quote:
  // xMin="36.5" gives 36.5. A missing attribute gives 0.
  size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + name.size() + 2);
}

}  // namespace

std::vector<WordBox> PdfWords(const std::string& pdfPath) {
  std::string html = ToolOutput("pdftotext -bbox " + ShellQuote(pdfPath) + " -");
  std::vector<WordBox> words;
  int page = 0;
  // Visits each tag opening in turn. Page tags raise the counter, so a word belongs to the last
  // page opened; closing tags begin with a slash and match neither test.
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    size_t close = html.find('>', at);
    std::string tag = html.substr(at, close - at);
    if (tag.rfind("<page", 0) == 0) ++page;
    if (tag.rfind("<word", 0) != 0) continue;
    WordBox word;
    word.page = page;
    word.xMin = Attribute(tag, "xMin");
    word.yMin = Attribute(tag, "yMin");
    word.xMax = Attribute(tag, "xMax");
    word.yMax = Attribute(tag, "yMax");
    word.text = html.substr(close + 1, html.find('<', close) - close - 1);
    words.push_back(word);
  }
  return words;
}

WordBox FindWord(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& word : words) {
    if (word.text == text) return word;
  }
  // Marks the test failed but goes on, with an all-zero box for the caller's comparisons.
  ADD_FAILURE() << "no word '" << text << "' in the PDF";
  return WordBox{};
}

std::shared_ptr<ReportEngine> MakeEngine(const std::string& folder, int32_t target,
                                         const std::string& printCommand) {
  DeliveryConfig config;
  config.startTarget = target;
  config.outputDir = folder;
  config.printCommand = printCommand;
  // The preview's prompt watches the terminal through the installed
  // platform's pump: the process's own, which the tests run.
  platform::Platform installed = platform::Current();
  installed.events = &posix::EventPumpInstance();
  platform::Install(installed);
  return std::make_shared<ReportEngine>(config);
}

void Load(report::Report& engine, const std::string& path) {
  Text wide = FromUtf8(path);
  engine.LoadDefinition(wide);
}

void SetText(report::Report& engine, const char16_t* section, const char16_t* field,
             const Text& text) {
  engine.Section(Variant(section))->Field(Variant(field))->SetText(text);
}

NoTerminalInput::NoTerminalInput() : saved_(dup(STDIN_FILENO)) {
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
}

NoTerminalInput::~NoTerminalInput() {
  dup2(saved_, STDIN_FILENO);
  close(saved_);
}

CapturedStderr::CapturedStderr() {
  // Text buffered earlier goes to the old destination before the switch.
  std::fflush(stderr);
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-stderr-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  // Copied only now, because mkstemp writes the real name over the pattern.
  path_ = pattern;
  saved_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

CapturedStderr::~CapturedStderr() {
  // Flushed while still redirected, so leftover text does not reach the restored stream.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  std::remove(path_.c_str());
}

std::string CapturedStderr::Text() {
  std::fflush(stderr);
  return ReadFile(path_);
}

}  // namespace qm::reportengine::test
