// The small rules both settings files' lines are read and written by: blanks
// trimmed at the ends of a part, and hex digits read (an INI escape, a
// registry value's data and type) and written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::posix {

// The text without the blanks (spaces and tabs) at its ends.
std::string_view Trim(std::string_view text);

// A hex digit's value, either case; -1 for a character that is none.
int HexDigit(char c);

// 1 to `maxDigits` hex digits making up the whole text, as `number`; false
// for anything else.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& number);

// A byte as two hex digits, in the letter case the file's form writes them
// with: upper in an INI file's escapes, lower in a registry file's data.
enum class HexLetters { Upper, Lower };
std::string HexByte(uint8_t byte, HexLetters letters);

}  // namespace qm::posix
