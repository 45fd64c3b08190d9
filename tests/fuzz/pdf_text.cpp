// PDF text on any text: a document whose title and one line are the input,
// written whole (a header, the text's glyphs, a trailer); and the text as a
// PDF string and name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "reportengine/pdf/pdf_syntax.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/text/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::reportengine;
  static const std::shared_ptr<const Font> font = Font::Find("DejaVu Sans", false, false);
  qm::fuzz::FuzzInput input(data, size);
  std::string title(input.Part());
  std::string_view line = input.Rest();
  pdf::TextString(title);
  pdf::NameChars(title);

  std::string path = qm::fuzz::ScratchFolder() + "/fuzz.pdf";
  {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qm::fuzz::Check(file >= 0);
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{file};
    PdfWriter writer(file, path, DocumentInfo{title});
    writer.BeginPage(595, 842);
    writer.DrawText(font, 10, 72, 72, qm::fuzz::Units(line));
    writer.DrawText(font, 10, 72, 90, qm::FromUtf8(line));
    writer.EndPage();
    writer.Finish();
  }
  std::ifstream in(path, std::ios::binary);
  std::string pdf(std::istreambuf_iterator<char>(in), {});
  qm::fuzz::Check(pdf.rfind("%PDF-", 0) == 0 && pdf.find("%%EOF") != std::string::npos);
  // A finished PDF never replaces a file of the same name: the next input
  // needs the name free.
  std::remove(path.c_str());
  return 0;
}
