#include "core/object.h"

#include "core/error.h"
#include "core/variant.h"

namespace qm {

Variant Object::DefaultValue() const { throw RuntimeError(err::kNoSuchMember); }

}  // namespace qm
