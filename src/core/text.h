// UTF-16 text, the host's string type, and its conversions at the edges.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Texts are strings of 16-bit units, as the host's strings are; positions and
// lengths count units, not code points.
using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 for Linux files, SQLite, fonts and the terminal. Malformed input
// becomes U+FFFD rather than failing: these are display and storage edges.
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view utf8);

// Offset of the first byte that does not begin a well-formed UTF-8 sequence
// (an overlong form, a surrogate, a code point past U+10FFFF, a cut
// sequence); npos when all of it is UTF-8. For readers that refuse what
// FromUtf8 would replace.
size_t FindMalformedUtf8(std::string_view utf8);

// The text with each ASCII control character (and DEL) replaced by `shown`:
// text from files, databases and servers reaches a terminal only so, since
// control characters could drive it.
std::string WithoutControls(std::string text, char shown = '?');

// Letter case folded the way the host compares keys and Jet compares text:
// ASCII and Latin-1 letters fold, everything else compares as it stands.
char16_t FoldCase(char16_t c);
Text FoldCase(TextView text);
bool EqualsNoCase(TextView a, TextView b);

// Position of the first `needle` in `haystack` at or after `from`, ignoring
// letter case; npos when absent.
size_t FindNoCase(TextView haystack, TextView needle, size_t from = 0);

// Every occurrence of `from` replaced by `to`, left to right, case-sensitive.
Text ReplaceAll(TextView text, TextView from, TextView to);

}  // namespace qm
