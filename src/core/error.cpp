/*
 * Turns error numbers into exceptions that carry a description and a source, and into the line a
 * person reads. RuntimeError takes its text from StandardDescription and only returns the error,
 * so the caller must throw it. The UTF-8 text is built once, in the constructor, which lets what()
 * hand out a pointer without converting anything.
 */
#include "core/error.h"

#include <utility>

namespace qm {

// what_ reads the member description_ because the parameter has been moved from by then; this
// relies on description_ being declared before what_.
RunTimeError::RunTimeError(int32_t number, Text description, Text source)
    : number_(number),
      description_(std::move(description)),
      source_(std::move(source)),
      what_("error " + std::to_string(number) + ": " + ToUtf8(description_)) {}

std::string ErrorLine(const RunTimeError& error) {
  const std::string description = ToUtf8(error.Description());
  // Both limits count as run-time numbers: 3021 gives "error 3021: No current record.", while 0,
  // 65536 or a negative status gives the description alone.
  if (error.Number() < 1 || error.Number() > 65535) return description;
  return "error " + std::to_string(error.Number()) + ": " + description;
}

Text StandardDescription(int32_t number) {
  switch (number) {
    case 5:
      return u"Invalid procedure call or argument";
    case 6:
      return u"Overflow";
    case 7:
      return u"Out of memory";
    case 9:
      return u"Subscript out of range";
    case 11:
      return u"Division by zero";
    case 13:
      return u"Type mismatch";
    case 51:
      return u"Internal error";
    case 52:
      return u"Bad file name or number";
    case 53:
      return u"File not found";
    case 70:
      return u"Permission denied";
    case 75:
      return u"Path/File access error";
    case 76:
      return u"Path not found";
    case 91:
      return u"Object variable or With block variable not set";
    case 94:
      return u"Invalid use of Null";
    case 424:
      return u"Object required";
    case 429:
      return u"ActiveX component can't create object";
    case 430:
      return u"Class does not support Automation or does not support expected interface";
    case 440:
      return u"Automation error";
    case 438:
      return u"Object doesn't support this property or method";
    case 457:
      return u"This key is already associated with an element of this collection";
    case 449:
      return u"Argument not optional";
    case 450:
      return u"Wrong number of arguments or invalid property assignment";
    case 458:
      return u"Variable uses an Automation type not supported";
    case 3021:
      return u"No current record.";
    // RuntimeError still makes an error for an unlisted number, with an empty description.
    default:
      return u"";
  }
}

RunTimeError RuntimeError(int32_t number) {
  return RunTimeError(number, StandardDescription(number));
}

}  // namespace qm
