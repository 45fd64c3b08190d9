// Run-time errors: the numbered failures that travel through the component
// and reach the host as COM error information.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/text.h"

namespace qm {

// The runtime's own error numbers that the component raises.
namespace err {
inline constexpr int32_t kInvalidCall = 5;        // Invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;           // Overflow
inline constexpr int32_t kOutOfMemory = 7;        // Out of memory
inline constexpr int32_t kTypeMismatch = 13;      // Type mismatch
inline constexpr int32_t kInternal = 51;          // Internal error
inline constexpr int32_t kBadFileName = 52;       // Bad file name or number
inline constexpr int32_t kDiskFull = 61;          // Disk full
inline constexpr int32_t kPathFileAccess = 75;    // Path/File access error
inline constexpr int32_t kPathNotFound = 76;      // Path not found
inline constexpr int32_t kObjectNotSet = 91;      // Object variable or With block variable not set
inline constexpr int32_t kInvalidUseOfNull = 94;  // Invalid use of Null
inline constexpr int32_t kObjectRequired = 424;   // Object required
inline constexpr int32_t kCannotCreate = 429;     // ActiveX component can't create object
inline constexpr int32_t kNoInterface = 430;      // Class does not support Automation or ...
inline constexpr int32_t kNoSuchMember = 438;     // Object doesn't support this property or method
inline constexpr int32_t kAutomation = 440;       // Automation error
inline constexpr int32_t kArgumentNotOptional = 449;  // Argument not optional
inline constexpr int32_t kWrongArgumentCount = 450;   // Wrong number of arguments or ...
inline constexpr int32_t kKeyExists = 457;            // This key is already associated with ...
inline constexpr int32_t kUnsupportedType = 458;  // Variable uses an Automation type not supported
}  // namespace err

// The source the runtime gives the errors it raises on the component's behalf.
inline constexpr char16_t kComponentSource[] = u"Quillmoor";

class RunTimeError : public std::exception {
 public:
  RunTimeError(int32_t number, Text description, Text source = kComponentSource);

  int32_t Number() const { return number_; }
  const Text& Description() const { return description_; }
  const Text& Source() const { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  Text description_;
  Text source_;
  std::string what_;
};

// The runtime's standard description for one of its own numbers ("" when the
// number is not one it knows).
Text StandardDescription(int32_t number);

// An error with the runtime's standard description, source "Quillmoor".
RunTimeError RuntimeError(int32_t number);

// The failure as a person reads it: "error 5: Invalid procedure call or
// argument". A number outside the run-time errors' 1 to 65535 is a status
// code (the engine's failures of delivery carry one) and tells nobody
// anything: the description stands alone.
std::string ErrorLine(const RunTimeError& error);

}  // namespace qm
