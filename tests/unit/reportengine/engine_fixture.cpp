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
