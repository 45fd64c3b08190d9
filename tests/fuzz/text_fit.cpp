// Text fitting on any text, width and height, in a real font: the lines lie
// within the text in order, the fitted part and the rest are its start and
// its end, and fitting makes progress on any text that is not empty.
#include "reportengine/text/text_fit.h"

#include <memory>

#include "fuzz_support.h"
#include "reportengine/text/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::reportengine;
  static const std::shared_ptr<const Font> font = Font::Find("DejaVu Sans", false, false);
  qm::fuzz::FuzzInput input(data, size);
  // Widths and heights as a definition may give them, negative ones too.
  auto width = static_cast<int32_t>(static_cast<int16_t>(input.Byte() << 8 | input.Byte()));
  auto height = static_cast<int32_t>(static_cast<int16_t>(input.Byte() << 8 | input.Byte()));
  TextStyle style{font, static_cast<double>(1 + input.Byte() % 72)};
  size_t maxLines = input.Byte() % 8;
  qm::Text text = qm::fuzz::Units(input.Rest());

  size_t consumed = 0;
  std::vector<LineSpan> lines = BreakLines(text, style, width, maxLines, &consumed);
  qm::fuzz::Check(consumed <= text.size());
  qm::fuzz::Check(maxLines == 0 || lines.size() <= maxLines);
  size_t after = 0;
  for (const LineSpan& line : lines) {
    qm::fuzz::Check(line.start >= after && line.start + line.length <= consumed);
    after = line.start + line.length;
  }
  qm::fuzz::Check(LinesThatFit(style, height) >= 1);

  qm::Text fitted;
  qm::Text rest;
  FitToBox(text, style, width, height, &fitted, &rest);
  qm::fuzz::Check(text.compare(0, fitted.size(), fitted) == 0);
  qm::fuzz::Check(rest.size() <= text.size() &&
                  text.compare(text.size() - rest.size(), rest.size(), rest) == 0);
  qm::fuzz::Check(text.empty() || rest.size() < text.size());
  return 0;
}
