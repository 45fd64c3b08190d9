/*
 * Cuts the text to length, then replaces unwanted bytes one for one.
 */
#include "core/file_name.h"

namespace qm {

namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string FileNamePart(std::string_view text, std::string_view alsoKept, size_t maxLength) {
  std::string part;
  for (const char c : text.substr(0, maxLength)) {
    const bool kept = IsAsciiLetterOrDigit(c) || alsoKept.find(c) != std::string_view::npos;
    part += kept ? c : '_';
  }
  // Matters when alsoKept holds a dot: "../a" is then ".._a" here and leaves as "_._a".
  if (!part.empty() && part.front() == '.') part.front() = '_';
  return part;
}

}  // namespace qm
