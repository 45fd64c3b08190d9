// VARIANT and BSTR to the core's Variant and Text, and back.
#pragma once

#include <windows.h>

#include "core/text.h"
#include "core/variant.h"

namespace qm::win32 {

// wchar_t and char16_t are both 16-bit UTF-16 units on Windows.
inline const wchar_t* WidePointer(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A NULL BSTR is the empty text.
Text FromBstr(const BSTR text);
// A new BSTR the caller owns; fails with error 7 when out of memory.
BSTR ToBstr(const Text& text);

// The element type of an array of variants (VT_VARIANT).
inline constexpr VarType kVariantElements = static_cast<VarType>(VT_VARIANT);

// Every automation type: references (VT_BYREF) are followed, VT_DISPATCH and
// VT_UNKNOWN are kept as a reference to the same object, arrays are copied
// element by element with their bounds. Types that have no Variant of their
// own become the nearest one (VT_I1 an Integer, VT_UI4 a Long or a Double,
// VT_I8 a Decimal); any other type the system can copy (a record, an array
// of records) is kept as it came, an Object that ToVariant gives back and
// that nothing can compute with (error 458). A value nested more than 64
// levels deep, or one whose references lead back into itself, is error 5.
Variant FromVariant(const VARIANT& value);

// Into `result`, which must be empty or cleared: a Variant holding a COM
// object or a kept value gives it back; an object of the core's own has no
// COM identity and is error 458.
void ToVariant(const Variant& value, VARIANT* result);

}  // namespace qm::win32
