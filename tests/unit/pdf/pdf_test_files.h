// Helpers of the PDF tests: a private folder, hand-made image files, and
// the command-line PDF tools run on what the writer produced.
#pragma once

#include <string>
#include <vector>

namespace qm::reportengine::test {

// A new empty folder, removed with its contents at the end of the scope.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};

CommandResult RunTool(const std::string& command);
std::string Quote(const std::string& path);

// A 24-bit bottom-up BMP whose rows are padded to four bytes, pixels
// coloured by their position.
void WriteBmp(const std::string& path, int width, int height);
// A PNG with an alpha channel (or a JPEG) written through gdk-pixbuf.
void WritePixbufImage(const std::string& path, const char* type, int width, int height, bool alpha);

// Dark pixels (all channels below half) in a rectangle of a PNG file.
int DarkPixels(const std::string& png, int left, int top, int width, int height);

std::string ReadFile(const std::string& path);
size_t CountOf(const std::string& text, const std::string& part);

}  // namespace qm::reportengine::test
