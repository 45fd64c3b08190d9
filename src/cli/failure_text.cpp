#include "cli/failure_text.h"

#include <string>

namespace qm::cli {

std::string FailureText(const RunTimeError& failure) {
  const std::string description = ToUtf8(failure.Description());
  if (failure.Number() < 0) return description;
  return "error " + std::to_string(failure.Number()) + ": " + description;
}

std::string OneLine(const Text& caption, const Text& text) {
  static constexpr char16_t kHeading[] = u"General Errors...";
  std::string line = ToUtf8(caption) + ":";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == Text::npos) end = text.size();
    const TextView part = TextView(text).substr(start, end - start);
    if (!part.empty() && part != kHeading) line += " " + ToUtf8(part);
    start = end + 1;
  }
  return line;
}

}  // namespace qm::cli
