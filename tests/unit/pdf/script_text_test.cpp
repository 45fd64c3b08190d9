#include <gtest/gtest.h>

#include "pdf_test_files.h"
#include "reportengine/font.h"
#include "reportengine/pdf_writer.h"

namespace qm::reportengine::test {
namespace {

TEST(ScriptText, Explore) {
  auto font = Font::Find("DejaVu Sans", false, false);
  const std::string pdf = "/tmp/qmtext/explore.pdf";
  {
    PdfWriter writer(pdf, DocumentInfo{"Scripts"});
    writer.BeginPage(595, 842);
    const Text lines[] = {u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9",
                          u"Invoice 42 \u2014 \u05E9\u05DC\u05D5\u05DD",
                          u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                          u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
                          u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
                          u"Zoe\u0308 Smith",
                          u"\u6771\u4EAC\u90FD \u6E0B\u8C37\u533A",
                          u"Party \U0001F600 time",
                          u"box \U0010FFFD here\u0001",
                          u"hyphen\u00ADation"};
    double y = 60;
    for (const Text& line : lines) {
      writer.DrawText(font, 16, 72, y, line);
      y += 30;
    }
    writer.Finish();
  }
  std::cout << RunTool("pdftotext -bbox " + ShellQuote(pdf) + " -").output;
  std::cout << RunTool("pdftotext " + ShellQuote(pdf) + " -").output;
  std::cout << RunTool("pdffonts " + ShellQuote(pdf)).output;
}

}  // namespace
}  // namespace qm::reportengine::test
