// The one rule for file names made from data values (a report's name, a
// recipient, a title): what is kept, so that no value can steer a path.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// `text` as one harmless part of a file name: ASCII letters and digits and
// the characters of `alsoKept` kept, every other byte (a '/', a control
// character, each byte of a non-ASCII letter) an underscore, at most
// `maxLength` bytes, and a leading dot an underscore, so that the part is
// never a hidden file, "." or "..". Empty for an empty text.
std::string FileNamePart(std::string_view text, std::string_view alsoKept,
                         size_t maxLength = std::string_view::npos);

}  // namespace qm
