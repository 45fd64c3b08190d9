/*
 * Compares characters directly, so the locale has no say in what counts as a blank or a hex digit.
 */
#include "posix/settings_syntax.h"

namespace qm::posix {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& number) {
  if (text.empty() || text.size() > maxDigits) return false;
  number = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    // Earlier digits move up four bits: "1f" gives 1, then 0x10 | 0xF = 31. A ninth digit would
    // push the first out of the 32 bits, so callers keep maxDigits at 8 or less.
    number = (number << 4) | static_cast<uint32_t>(digit);
  }
  return true;
}

std::string HexByte(uint8_t byte, HexLetters letters) {
  const char* digits = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

}  // namespace qm::posix
