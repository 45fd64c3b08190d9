/*
 * Converts values between the host's VARIANTs and the core's Variants, in both directions.
 * FromVariant starts a VariantReader, whose Read sends references, arrays and scalars to a method
 * each and comes back to itself for nested variants, with the path walked so far as the shared
 * state. ToVariant goes the other way and recurses through ToArray and StoreElement for arrays.
 * What the core has no type for travels as a ForeignValue, which ToObject recognises on the way
 * out. Failures leave as exceptions, so whatever is locked or owned at that moment has to be given
 * back first.
 */
#include "win32/com/variant_bridge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "win32/com/com_reference.h"
#include "core/error.h"

namespace qm::win32 {

namespace {

// Returned rather than thrown, so that callers write the throw themselves and the compiler sees
// where the path ends.
RunTimeError UnsupportedType() { return RuntimeError(err::kUnsupportedType); }

// Turns a failed HRESULT into an exception and lets success codes pass. The codes that have a
// counterpart among the core's errors are tested first; any other failure keeps its HRESULT as the
// error number, with the general automation description.
void Check(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw RuntimeError(err::kOutOfMemory);
  if (hr == DISP_E_OVERFLOW) throw RuntimeError(err::kOverflow);
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE) throw UnsupportedType();
  if (FAILED(hr))
    throw RunTimeError(static_cast<int32_t>(hr), StandardDescription(err::kAutomation));
}

// A host never nests a value this deep; a deeper one is a cycle or an attack
// on the stack, and is refused before it can overflow it.
constexpr size_t kMaxNesting = 64;

// Owns a VARIANT for the length of a scope.
struct ScopedVariant {
  VARIANT value;
  ScopedVariant() { VariantInit(&value); }
  ~ScopedVariant() { VariantClear(&value); }
  // A copy would hold the same BSTR or interface, and two destructors would release it twice.
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// A value of a type the core has no Variant for (a record, say): the
// system's own copy, handed back as it came.
class ForeignValue : public Object {
 public:
  // VariantCopyInd follows a reference, so a record passed by reference is kept as a record of its
  // own and does not depend on the caller's memory afterwards.
  explicit ForeignValue(const VARIANT& value) {
    VariantInit(&value_);
    // What the system cannot copy (a record without its description, a
    // type no VARIANT may hold) cannot be kept either.
    const HRESULT hr = VariantCopyInd(&value_, const_cast<VARIANT*>(&value));
    if (hr == E_OUTOFMEMORY) throw RuntimeError(err::kOutOfMemory);
    if (FAILED(hr)) throw UnsupportedType();
  }
  ~ForeignValue() override {
    // A record's clean-up calls into its IRecordInfo, which may be gone at
    // process exit.
    if (OutsideCallsAreSafe()) VariantClear(&value_);
  }
  ForeignValue(const ForeignValue&) = delete;
  ForeignValue& operator=(const ForeignValue&) = delete;

  // VariantCopy clears its target before it writes, so `result` must already be initialised;
  // ToVariant does that before it calls ToObject.
  void CopyTo(VARIANT* result) const { Check(VariantCopy(result, const_cast<VARIANT*>(&value_))); }

  // The core cannot compute with it.
  Variant DefaultValue() const override { throw UnsupportedType(); }

 private:
  VARIANT value_;
};

// The types the core holds a Variant of, its own or the nearest one.
bool IsMapped(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// The number is the 96-bit integer hi:lo divided by ten to the power of scale: lo 12345 with scale
// 2 is 123.45. The reserved field is not taken over, since inside a VARIANT it holds the type.
Variant FromDecimal(const DECIMAL& value) {
  Decimal result;
  result.hi = value.Hi32;
  result.lo = value.Lo64;
  result.scale = value.scale;
  result.negative = (value.sign & DECIMAL_NEG) != 0;
  return Variant::Dec(result);
}

// 2147483647 is still a Long, 2147483648 becomes a Double. The callers pass 32-bit values, which a
// Double holds exactly.
Variant FromUnsigned(uint64_t value) {
  if (value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return Variant::Long(static_cast<int32_t>(value));
  }
  return Variant::Double(static_cast<double>(value));
}

// One walk over a host's value: the variants that arrays and references led
// through to the one being read, so that nesting stays bounded and a
// reference back into the path is caught.
class VariantReader {
 public:
  Variant Read(const VARIANT& value) {
    const Level level(*this, &value);
    // Tested before the array bit: an array by reference carries both bits, and its field then
    // points to the array pointer instead of being it.
    if ((V_VT(&value) & VT_BYREF) != 0) return ReadReference(value);
    if ((V_VT(&value) & VT_ARRAY) != 0) return ReadArray(value);
    return ReadScalar(value);
  }

 private:
  class Level {
   public:
    Level(VariantReader& reader, const VARIANT* value) : path_(reader.path_) {
      // Compared by address. For a variant that refers to itself, the first Read enters its
      // address, ReadReference follows the pointer to the same address, and it is found here. The
      // same variant met twice side by side is no cycle, as its first Level has left the path by
      // then.
      if (std::find(path_.begin(), path_.end(), value) != path_.end()) {
        throw RunTimeError(err::kInvalidCall, u"The value refers to itself");
      }
      // Tested before the entry is added, so 64 levels pass and the 65th is refused. When the
      // constructor throws, the destructor does not run, and so nothing is popped that was not
      // pushed.
      if (path_.size() == kMaxNesting) {
        throw RunTimeError(err::kInvalidCall, u"The value is nested more than 64 levels deep");
      }
      path_.push_back(value);
    }
    ~Level() { path_.pop_back(); }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    std::vector<const VARIANT*>& path_;
  };

  Variant ReadReference(const VARIANT& value) {
    if (V_BYREF(&value) == nullptr) throw RuntimeError(err::kInvalidCall);
    // Goes back through Read, so that the target takes a level of its own and may itself be a
    // reference or an array.
    if (V_VT(&value) == (VT_BYREF | VT_VARIANT)) return Read(*V_VARIANTREF(&value));
    // Only the reference bit goes: VT_BYREF | VT_ARRAY | VT_I4 (0x6003) becomes VT_ARRAY | VT_I4
    // (0x2003).
    const auto type = static_cast<VARTYPE>(V_VT(&value) & ~VT_BYREF);
    if ((type & VT_ARRAY) != 0) {
      // Read where it lies: a copy would be a walk of the system's own,
      // without our bound.
      VARIANT view;
      // A plain VARIANT and not a ScopedVariant: the array still belongs to the host, and clearing
      // the view would destroy it.
      VariantInit(&view);
      V_VT(&view) = type;
      V_ARRAY(&view) = *V_ARRAYREF(&value);
      return ReadArray(view);
    }
    if (!IsMapped(type)) return Foreign(value);
    ScopedVariant copy;
    Check(VariantCopyInd(&copy.value, const_cast<VARIANT*>(&value)));
    return Read(copy.value);
  }

  static Variant Foreign(const VARIANT& value) {
    return Variant::Object(std::make_shared<ForeignValue>(value));
  }

  // The types that have no Variant of their own, through the system's own
  // conversion to the nearest one.
  Variant ReadWider(const VARIANT& value, VARTYPE target) {
    ScopedVariant converted;
    // The system never changes its source; its declaration just lacks the const.
    Check(VariantChangeType(&converted.value, const_cast<VARIANT*>(&value), 0, target));
    return ReadScalar(converted.value);
  }

  Variant ReadScalar(const VARIANT& value) {
    switch (V_VT(&value)) {
      case VT_EMPTY:
        return Variant();
      case VT_NULL:
        return Variant::Null();
      case VT_I2:
        return Variant::Integer(V_I2(&value));
      case VT_I4:
        return Variant::Long(V_I4(&value));
      case VT_R4:
        return Variant::Single(V_R4(&value));
      case VT_R8:
        return Variant::Double(V_R8(&value));
      case VT_CY:
        // Both sides hold the amount as an integer of ten-thousandths, so 12.5 passes as 125000
        // without rounding.
        return Variant::Money(Currency{V_CY(&value).int64});
      case VT_DATE:
        return Variant::Date(V_DATE(&value));
      case VT_BSTR:
        return Variant(FromBstr(V_BSTR(&value)));
      case VT_ERROR:
        return Variant::Error(V_ERROR(&value));
      case VT_BOOL:
        // Anything but zero is true, also the 1 that some callers store in place of VARIANT_TRUE
        // (-1).
        return Variant(V_BOOL(&value) != VARIANT_FALSE);
      case VT_DECIMAL:
        return FromDecimal(V_DECIMAL(&value));
      case VT_UI1:
        return Variant::Byte(V_UI1(&value));
      // Signed, so a Byte (0 to 255) could not hold -1. The unsigned 16-bit type below goes to a
      // Long for a like reason: 65535 is beyond an Integer.
      case VT_I1:
        return Variant::Integer(V_I1(&value));
      case VT_UI2:
        return Variant::Long(V_UI2(&value));
      case VT_INT:
        return Variant::Long(V_INT(&value));
      case VT_UI4:
        return FromUnsigned(V_UI4(&value));
      case VT_UINT:
        return FromUnsigned(V_UINT(&value));
      case VT_I8:
      case VT_UI8:
        // A Double is exact only up to 2^53, while the 96 bits of a DECIMAL hold any 64-bit
        // integer, signed or not.
        return ReadWider(value, VT_DECIMAL);
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        IUnknown* object = V_VT(&value) == VT_DISPATCH ? V_DISPATCH(&value) : V_UNKNOWN(&value);
        if (object == nullptr) return Variant::Object(nullptr);
        // The flag keeps which kind of pointer came in; ToObject goes by it before it casts back
        // to IDispatch.
        return Variant::Object(std::make_shared<ComReference>(object, V_VT(&value) == VT_DISPATCH));
      }
      default:
        return Foreign(value);
    }
  }

  Variant ReadArray(const VARIANT& value) {
    const VARTYPE elementType = V_VT(&value) & VT_TYPEMASK;
    // Elements the core cannot hold are not taken apart: the whole array is kept as one foreign
    // value.
    if (elementType != VT_VARIANT && !IsMapped(elementType)) return Foreign(value);
    SAFEARRAY* array = V_ARRAY(&value);
    VariantArray result;
    result.elementType = static_cast<VarType>(elementType);
    if (array == nullptr) return Variant::Array(std::move(result));
    const UINT dimensions = SafeArrayGetDim(array);
    // The start value of a product, except that an array without dimensions has no elements rather
    // than one. Bounds 0 to 2 and 1 to 4 give counts 3 and 4 and a total of 12.
    size_t total = dimensions == 0 ? 0 : 1;
    for (UINT dimension = 1; dimension <= dimensions; ++dimension) {
      LONG lower = 0;
      LONG upper = -1;
      Check(SafeArrayGetLBound(array, dimension, &lower));
      Check(SafeArrayGetUBound(array, dimension, &upper));
      // Both bounds are inclusive; an empty dimension has its upper bound one below the lower,
      // which gives 0.
      const auto count = static_cast<uint32_t>(upper - lower + 1);
      result.lowerBounds.push_back(lower);
      result.counts.push_back(count);
      total *= count;
    }
    const UINT size = SafeArrayGetElemsize(array);
    char* data = nullptr;
    // Locks the array until SafeArrayUnaccessData, so its memory stays in place while nested
    // elements are read from it.
    Check(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)));
    try {
      // Inside the try, because a failed allocation must unlock the array too.
      result.elements.reserve(total);
      for (size_t i = 0; i < total; ++i)
        result.elements.push_back(ReadElement(data + i * size, elementType));
    } catch (...) {
      SafeArrayUnaccessData(array);
      throw;
    }
    SafeArrayUnaccessData(array);
    return Variant::Array(std::move(result));
  }

  Variant ReadElement(char* slot, VARTYPE elementType) {
    if (elementType == VT_VARIANT) return Read(*reinterpret_cast<const VARIANT*>(slot));
    // Read through a reference of its type, as a by-reference argument is.
    VARIANT element;
    VariantInit(&element);
    V_VT(&element) = static_cast<VARTYPE>(elementType | VT_BYREF);
    V_BYREF(&element) = slot;
    ScopedVariant copy;
    Check(VariantCopyInd(&copy.value, &element));
    // The copy is neither a reference nor an array any more, so it needs no level of its own.
    return ReadScalar(copy.value);
  }

  // Outermost variant first. The entries are borrowed pointers, each valid while its Level lives.
  std::vector<const VARIANT*> path_;
};

// The reserved field stays zero. It lies over the type field of a VARIANT, so the type has to be
// set after this value is stored.
DECIMAL ToDecimal(const Decimal& value) {
  DECIMAL result = {};
  result.Hi32 = value.hi;
  result.Lo64 = value.lo;
  result.scale = value.scale;
  result.sign = value.negative ? DECIMAL_NEG : 0;
  return result;
}

// One element into its slot (`size` bytes) of an array of `elementType`.
void StoreElement(const Variant& element, VARTYPE elementType, char* slot, UINT size) {
  if (elementType == VT_VARIANT) {
    ToVariant(element, reinterpret_cast<VARIANT*>(slot));
    return;
  }
  ScopedVariant converted;
  ToVariant(element, &converted.value);
  // An array of VT_I8, for example, was read as Decimals but kept its element type; here each
  // Decimal is turned back into a VT_I8.
  if (V_VT(&converted.value) != elementType) {
    Check(VariantChangeType(&converted.value, &converted.value, 0, elementType));
  }
  // The slot takes over what the variant owned (a BSTR or an interface).
  const void* source = elementType == VT_DECIMAL
                           ? static_cast<const void*>(&V_DECIMAL(&converted.value))
                           : static_cast<const void*>(&V_UI1(&converted.value));
  std::memcpy(slot, source, size);
  // Otherwise the destructor would free the BSTR or release the interface that the slot now holds.
  V_VT(&converted.value) = VT_EMPTY;
}

// `result` is written only at the end, when the array is complete; a failure before that destroys
// the array and leaves `result` empty.
void ToArray(const VariantArray& value, VARIANT* result) {
  const auto elementType = static_cast<VARTYPE>(value.elementType);
  std::unique_ptr<SAFEARRAYBOUND[]> bounds(new SAFEARRAYBOUND[value.counts.size() + 1]);
  size_t total = value.counts.empty() ? 0 : 1;
  for (size_t i = 0; i < value.counts.size(); ++i) {
    bounds[i].lLbound = i < value.lowerBounds.size() ? value.lowerBounds[i] : 0;
    bounds[i].cElements = value.counts[i];
    total *= value.counts[i];
  }
  // Counts of 2 and 3 need exactly 6 elements; with more, the loop below would write past the
  // array's memory.
  if (value.elements.size() != total) throw RuntimeError(err::kInvalidCall);
  SAFEARRAY* array =
      SafeArrayCreate(elementType, static_cast<UINT>(value.counts.size()), bounds.get());
  if (array == nullptr) throw UnsupportedType();
  const UINT size = SafeArrayGetElemsize(array);
  char* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    Check(hr);
  }
  try {
    // The elements lie in the same flat order as in the system's memory, as ReadArray took them,
    // so nothing is rearranged for several dimensions.
    for (size_t i = 0; i < value.elements.size(); ++i) {
      StoreElement(value.elements[i], elementType, data + i * size, size);
    }
  } catch (...) {
    // Unlocked first, since the system refuses to destroy a locked array. Destroying it also
    // releases the elements stored so far.
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | elementType);
  V_ARRAY(result) = array;
}

void ToObject(const std::shared_ptr<Object>& object, VARIANT* result) {
  if (object == nullptr) {
    // An empty reference goes out as VT_DISPATCH, even if it came in as VT_UNKNOWN.
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = nullptr;
    return;
  }
  if (const auto* foreign = dynamic_cast<const ForeignValue*>(object.get())) {
    foreign->CopyTo(result);
    return;
  }
  const auto* reference = dynamic_cast<const ComReference*>(object.get());
  if (reference == nullptr) throw UnsupportedType();
  IUnknown* target = reference->Get();
  // The reference that `result` will own and VariantClear gives back; the ComReference keeps its
  // own.
  target->AddRef();
  if (reference->IsDispatch()) {
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = static_cast<IDispatch*>(target);
  } else {
    V_VT(result) = VT_UNKNOWN;
    V_UNKNOWN(result) = target;
  }
}

}  // namespace

Text FromBstr(const BSTR text) {
  if (text == nullptr) return {};
  // The length comes from the BSTR itself and not from a terminator, so zero characters inside the
  // text survive.
  return Text(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

BSTR ToBstr(const Text& text) {
  BSTR result = SysAllocStringLen(WidePointer(text), static_cast<UINT>(text.size()));
  if (result == nullptr) throw RuntimeError(err::kOutOfMemory);
  return result;
}

// A new reader for each call, so the path starts empty and calls on different threads share
// nothing.
Variant FromVariant(const VARIANT& value) { return VariantReader().Read(value); }

void ToVariant(const Variant& value, VARIANT* result) {
  // Sets the type to VT_EMPTY without freeing what was there. A conversion that throws later thus
  // leaves a variant that can still be cleared.
  VariantInit(result);
  switch (value.Type()) {
    case VarType::Empty:
      return;
    case VarType::Null:
      V_VT(result) = VT_NULL;
      return;
    case VarType::Integer:
      V_VT(result) = VT_I2;
      V_I2(result) = static_cast<SHORT>(value.IntegerValue());
      return;
    case VarType::Long:
      V_VT(result) = VT_I4;
      V_I4(result) = static_cast<LONG>(value.IntegerValue());
      return;
    case VarType::Single:
      V_VT(result) = VT_R4;
      V_R4(result) = static_cast<float>(value.FloatValue());
      return;
    case VarType::Double:
      V_VT(result) = VT_R8;
      V_R8(result) = value.FloatValue();
      return;
    case VarType::Currency:
      V_VT(result) = VT_CY;
      V_CY(result).int64 = value.CurrencyValue().scaled;
      return;
    case VarType::Date:
      V_VT(result) = VT_DATE;
      V_DATE(result) = value.FloatValue();
      return;
    case VarType::String:
      // ToBstr may throw, so the type is set only once there is a BSTR to go with it.
      V_BSTR(result) = ToBstr(value.StringValue());
      V_VT(result) = VT_BSTR;
      return;
    case VarType::Object:
      ToObject(value.ObjectValue(), result);
      return;
    case VarType::Error:
      V_VT(result) = VT_ERROR;
      V_ERROR(result) = static_cast<SCODE>(value.IntegerValue());
      return;
    case VarType::Boolean:
      V_VT(result) = VT_BOOL;
      V_BOOL(result) = value.BoolValue() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::Decimal:
      // The DECIMAL overlays the whole variant, type field included.
      V_DECIMAL(result) = ToDecimal(value.DecimalValue());
      V_VT(result) = VT_DECIMAL;
      return;
    case VarType::Byte:
      V_VT(result) = VT_UI1;
      V_UI1(result) = static_cast<BYTE>(value.IntegerValue());
      return;
    case VarType::Array:
      ToArray(value.ArrayValue(), result);
      return;
  }
  throw UnsupportedType();
}

}  // namespace qm::win32
