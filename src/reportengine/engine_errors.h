// The report engine's own error numbers and the source its failures name,
// shared by every part of the engine.
#pragma once

#include <cstdint>

namespace qm::reportengine {

// The source of every failure the engine raises.
inline constexpr char16_t kEngineSource[] = u"Quillmoor report engine";

// The engine's own error numbers.
namespace engine_err {
inline constexpr int32_t kDefinition = 1001;     // the definition file is missing or malformed
inline constexpr int32_t kNoSuchSection = 1002;  // Section() with a name or position not there
inline constexpr int32_t kNoSuchField = 1003;    // Field() with a name or position not there
inline constexpr int32_t kBadArgument = 1004;    // a key of the wrong kind, a negative size
inline constexpr int32_t kOutput = 1005;         // the output folder or file cannot be written
inline constexpr int32_t kFieldTooSmall = 1006;  // FitText: not even one character fits
}  // namespace engine_err

}  // namespace qm::reportengine
