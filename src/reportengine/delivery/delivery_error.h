// The failure every delivery step raises: one number, the message in the
// user's words.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::reportengine {

// The first number that a component may use for its own errors (the host's
// vbObjectError + 513), so that it never collides with the runtime's own.
inline constexpr int32_t kDeliveryErrorNumber = static_cast<int32_t>(0x80040201u);

// Throws a RunTimeError with kDeliveryErrorNumber and the UTF-8 message.
[[noreturn]] void ThrowDeliveryError(std::string_view utf8Message);

}  // namespace qm::reportengine
