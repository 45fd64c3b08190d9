/*
 * Turns a UTF-8 message into the runtime's text and throws it under the one delivery error number.
 */
#include "reportengine/delivery/delivery_error.h"

#include "core/error.h"
#include "core/text.h"

namespace qm::reportengine {

void ThrowDeliveryError(std::string_view utf8Message) {
  throw RunTimeError(kDeliveryErrorNumber, FromUtf8(utf8Message));
}

}  // namespace qm::reportengine
