/*
 * Drives another server's objects by member name. DispatchObject sends its calls, reads and writes
 * through one Invoke, which gets the DISPID from the shared MemberIds, passes the arguments on and
 * throws when the server reports a failure. Results come back in an OwnedVariant, whose As methods
 * leave the held value as it is. The argument VARIANTs only borrow, so the OwnedBstr or
 * OwnedObject behind one must outlive the call.
 */
#include "win32/com/dispatch_call.h"

#include <algorithm>
#include <vector>

#include "core/error.h"
#include "win32/com/errors.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

// The value converted in place of a copy; a value that will not convert is
// the runtime's type mismatch.
OwnedVariant Converted(const VARIANT& value, VARTYPE type) {
  OwnedVariant result;
  HRESULT hr = VariantChangeType(result.get(), const_cast<VARIANT*>(&value), 0, type);
  // Kept apart from the mismatch below: 3000000000 asked for as VT_I4 overflows, while the text
  // "abc" is a type mismatch.
  if (hr == DISP_E_OVERFLOW) throw RuntimeError(err::kOverflow);
  if (FAILED(hr)) throw RuntimeError(err::kTypeMismatch);
  return result;
}

// An argument of `type` whose value the caller sets next.
VARIANT Typed(VARTYPE type) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = type;
  return argument;
}

}  // namespace

// The cache goes by exact spelling and not by object, so objects sharing it must agree on their
// DISPIDs; "Open" and "open" are two entries. The lock is held during the server's lookup, so two
// threads cannot both ask for the same new name.
DISPID MemberIds::Of(IDispatch* object, const wchar_t* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = ids_.find(name);
  if (known != ids_.end()) return known->second;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  // Thrown before the name is stored, so a failed lookup is tried again next time.
  if (FAILED(hr)) throw RuntimeError(err::kNoSuchMember);
  ids_.emplace(name, id);
  return id;
}

// A fraction is rounded, halves to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t OwnedVariant::AsLong() const { return V_I4(Converted(value_, VT_I4).get()); }

bool OwnedVariant::AsBool() const { return V_BOOL(Converted(value_, VT_BOOL).get()) != 0; }

Text OwnedVariant::AsText() const {
  if (V_VT(&value_) == VT_BSTR) return FromBstr(V_BSTR(&value_));
  return FromBstr(V_BSTR(Converted(value_, VT_BSTR).get()));
}

IDispatch* OwnedVariant::AsDispatch() const {
  IUnknown* object = nullptr;
  if (V_VT(&value_) == VT_DISPATCH) object = V_DISPATCH(&value_);
  if (V_VT(&value_) == VT_UNKNOWN) object = V_UNKNOWN(&value_);
  // Reached for a null pointer, for a value that is no object, and for a VT_BYREF variant, whose
  // type equals neither of the two above.
  if (object == nullptr) throw RuntimeError(err::kObjectNotSet);
  IDispatch* dispatch = nullptr;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    throw RuntimeError(err::kNoSuchMember);
  }
  // The variant keeps its own reference; the caller's lives in its adapter.
  dispatch->Release();
  return dispatch;
}

OwnedBstr::OwnedBstr(const Text& text) : value_(ToBstr(text)) {}

// Shares the BSTR with this object, which frees it; clearing the argument as well would free it
// twice.
VARIANT OwnedBstr::ByValue() const {
  VARIANT argument = Typed(VT_BSTR);
  V_BSTR(&argument) = value_;
  return argument;
}

// The callee may free the string and store another through this pointer; Read then gives the new
// text and the destructor frees it.
VARIANT OwnedBstr::ByReference() {
  VARIANT argument = Typed(VT_BSTR | VT_BYREF);
  V_BSTRREF(&argument) = &value_;
  return argument;
}

Text OwnedBstr::Read() const { return FromBstr(value_); }

VARIANT OwnedObject::ByReference() {
  VARIANT argument = Typed(VT_DISPATCH | VT_BYREF);
  V_DISPATCHREF(&argument) = &value_;
  return argument;
}

VARIANT LongArgument(int32_t value) {
  VARIANT argument = Typed(VT_I4);
  V_I4(&argument) = value;
  return argument;
}

VARIANT ShortArgument(int16_t value) {
  VARIANT argument = Typed(VT_I2);
  V_I2(&argument) = value;
  return argument;
}

VARIANT BoolArgument(bool value) {
  VARIANT argument = Typed(VT_BOOL);
  V_BOOL(&argument) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return argument;
}

// Holds the place of the omitted argument, so that those after it keep their positions.
VARIANT MissingArgument() {
  VARIANT argument = Typed(VT_ERROR);
  V_ERROR(&argument) = DISP_E_PARAMNOTFOUND;
  return argument;
}

DispatchObject::DispatchObject(IDispatch* object, MemberIds& ids)
    : reference_(object, true), ids_(ids) {
  // Throwing here still destroys reference_, which takes back its count in LiveComReferences.
  if (object == nullptr) throw RuntimeError(err::kObjectNotSet);
}

// Both flags are set because the name alone does not tell a method from a property read; the
// server accepts whichever it has.
OwnedVariant DispatchObject::Call(const wchar_t* name, VARIANT* arguments, UINT count) {
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, count);
}

OwnedVariant DispatchObject::Get(const wchar_t* name, VARIANT* arguments, UINT count) {
  return Invoke(name, DISPATCH_PROPERTYGET, arguments, count);
}

void DispatchObject::Put(const wchar_t* name, VARIANT value) {
  Invoke(name, DISPATCH_PROPERTYPUT, &value, 1);
}

OwnedVariant DispatchObject::Invoke(const wchar_t* name, WORD flags, VARIANT* arguments,
                                    UINT count) {
  const DISPID id = ids_.Of(Get(), name);
  // IDispatch takes its arguments last one first.
  std::vector<VARIANT> reversed(arguments, arguments + count);
  // Only the copy is turned round: a, b, c goes out as c, b, a. The copy is shallow, so
  // by-reference arguments still write to the caller's storage.
  std::reverse(reversed.begin(), reversed.end());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS parameters = {reversed.data(), nullptr, count, 0};
  // A property put must name its new value DISPID_PROPERTYPUT, or servers may refuse the call.
  if (flags == DISPATCH_PROPERTYPUT) {
    parameters.rgdispidNamedArgs = &putId;
    parameters.cNamedArgs = 1;
  }
  OwnedVariant result;
  EXCEPINFO exception = {};
  UINT argumentError = 0;
  HRESULT hr = Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                             flags == DISPATCH_PROPERTYPUT ? nullptr : result.get(), &exception,
                             &argumentError);
  if (FAILED(hr)) throw ErrorFromInvoke(hr, exception);
  return result;
}

void DispatchObject::PutText(const wchar_t* name, const Text& text) {
  OwnedBstr value(text);
  Put(name, value.ByValue());
}

}  // namespace qm::win32
