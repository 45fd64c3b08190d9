// The encodings an Internet message needs for text that is not plain ASCII
// or not safe in a header: base64, quoted-printable, encoded words, and the
// message date. Every line ends in CR LF.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qm::reportengine {

// Base64 in lines of 76 characters, each ending in CR LF.
std::string EncodeBase64Lines(std::string_view bytes);

// Quoted-printable of a UTF-8 text: its line breaks (LF, CR LF or CR) become
// CR LF, long lines are softly broken at 76 characters.
std::string EncodeQuotedPrintable(std::string_view text);

// A header value from outside: malformed UTF-8 is replaced, CR, LF and the
// other control characters become blanks (so a value can never start a
// header of its own), and text that is not plain ASCII becomes UTF-8 encoded
// words, folded onto continuation lines.
std::string EncodeHeaderText(std::string_view utf8);

// A display name for a From header: as it stands when it is made of words,
// in double quotes when it holds other ASCII characters, as encoded words
// when it is not ASCII.
std::string EncodeDisplayName(std::string_view utf8);

// The date as a message's Date header writes it, e.g.
// "Tue, 22 Dec 2026 15:46:24 +0100", for a clock that is utcOffsetSeconds
// ahead of UTC. Day and month names are English whatever the locale.
std::string FormatMailDate(std::time_t when, long utcOffsetSeconds);

// The same for the local time zone at that moment.
std::string FormatLocalMailDate(std::time_t when);

}  // namespace qm::reportengine
