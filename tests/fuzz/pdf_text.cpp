// PDF text on any text: a document whose title and one line are the input,
// written whole (a header, the text's glyphs, a trailer); and the text as a
// PDF string and name.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "reportengine/font.h"
#include "reportengine/pdf_syntax.h"
#include "reportengine/pdf_writer.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

std::string folder;
std::shared_ptr<const qm::reportengine::Font> font;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quillmoor-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) __builtin_trap();
  folder = pattern;
  std::atexit([] { std::filesystem::remove_all(folder); });
  font = qm::reportengine::Font::Find("DejaVu Sans", false, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::reportengine;
  qm::fuzz::FuzzInput input(data, size);
  std::string title(input.Part());
  std::string_view line = input.Rest();
  pdf::TextString(title);
  pdf::NameChars(title);

  std::string path = folder + "/fuzz.pdf";
  {
    PdfWriter writer(path, DocumentInfo{title});
    writer.BeginPage(595, 842);
    writer.DrawText(font, 10, 72, 72, qm::fuzz::Units(line));
    writer.DrawText(font, 10, 72, 90, qm::FromUtf8(line));
    writer.EndPage();
    writer.Finish();
  }
  std::ifstream in(path, std::ios::binary);
  std::string pdf(std::istreambuf_iterator<char>(in), {});
  Check(pdf.rfind("%PDF-", 0) == 0 && pdf.find("%%EOF") != std::string::npos);
  return 0;
}
