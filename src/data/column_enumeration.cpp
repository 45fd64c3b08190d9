// The optional members of the database engine interface.
#include "core/error.h"
#include "data/dbengine.h"

namespace qm::data {

Text Field::Name() { throw RuntimeError(err::kNoSuchMember); }

int32_t Recordset::FieldCount() { throw RuntimeError(err::kNoSuchMember); }

std::shared_ptr<Field> Recordset::FieldAt(int32_t) { throw RuntimeError(err::kNoSuchMember); }

}  // namespace qm::data
