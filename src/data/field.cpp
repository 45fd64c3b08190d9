#include "data/dbengine.h"

namespace qm::data {

void Field::TextInto(Text& text, const Locale& locale) { text = ToText(Value(), locale); }

// Reading a value changes nothing that a caller can see, but the engine's
// Value is not const (it may fetch the row lazily).
Variant Field::DefaultValue() const { return const_cast<Field*>(this)->Value(); }

}  // namespace qm::data
