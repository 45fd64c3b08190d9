#include "engine_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm::reportengine::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-engine-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content,
                              bool executable) const {
  std::string path = path_ + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  if (executable) chmod(path.c_str(), 0755);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string CommandOutput(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  std::string output;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return output;
}

std::string PdfText(const std::string& pdfPath) {
  return CommandOutput("pdftotext -layout '" + pdfPath + "' -");
}

int PdfPages(const std::string& pdfPath) {
  std::string info = CommandOutput("pdfinfo '" + pdfPath + "'");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + 6);
}

namespace {

double Attribute(const std::string& tag, const std::string& name) {
  size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + name.size() + 2);
}

}  // namespace

std::vector<WordBox> PdfWords(const std::string& pdfPath) {
  std::string html = CommandOutput("pdftotext -bbox '" + pdfPath + "' -");
  std::vector<WordBox> words;
  int page = 0;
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
  ADD_FAILURE() << "no word '" << text << "' in the PDF";
  return WordBox{};
}

std::shared_ptr<ReportEngine> MakeEngine(const std::string& folder, int32_t target,
                                         const std::string& printCommand) {
  DeliveryConfig config;
  config.startTarget = target;
  config.outputDir = folder;
  config.printCommand = printCommand;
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
  std::fflush(stderr);
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-stderr-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  path_ = pattern;
  saved_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

CapturedStderr::~CapturedStderr() {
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
