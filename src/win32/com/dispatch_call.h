// Late-bound calls into another COM server's IDispatch: members by name,
// their DISPIDs looked up once per interface type, arguments in call order,
// failures as RunTimeErrors with the server's number, description and
// source.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win32/com/com_reference.h"
#include "core/text.h"
#include "core/variant.h"

namespace qm::win32 {

// The DISPIDs of one interface type. Every object of the type shares them,
// so each name costs one GetIDsOfNames for the process.
class MemberIds {
 public:
  // Fails with error 438 when the object has no member of that name.
  DISPID Of(IDispatch* object, const wchar_t* name);

 private:
  std::mutex mutex_;
  std::map<std::wstring, DISPID> ids_;
};

// A VARIANT owned for the length of a scope.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&value_); }
  ~OwnedVariant() { VariantClear(&value_); }
  OwnedVariant(OwnedVariant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;

  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }

  int32_t AsLong() const;
  bool AsBool() const;
  Text AsText() const;
  // The object the value holds, as IDispatch; error 91 when it holds none.
  IDispatch* AsDispatch() const;

 private:
  VARIANT value_;
};

// A BSTR owned for the length of a scope, passed by value or by reference.
class OwnedBstr {
 public:
  explicit OwnedBstr(const Text& text);
  ~OwnedBstr() { SysFreeString(value_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR* address() { return &value_; }
  VARIANT ByValue() const;
  VARIANT ByReference();
  Text Read() const;

 private:
  BSTR value_;
};

// An object passed by reference: the callee may put another in its place,
// and whatever the reference holds at the end is released.
class OwnedObject {
 public:
  explicit OwnedObject(IDispatch* object) : value_(object) {
    if (value_ != nullptr) value_->AddRef();
  }
  ~OwnedObject() {
    if (value_ != nullptr) value_->Release();
  }
  OwnedObject(const OwnedObject&) = delete;
  OwnedObject& operator=(const OwnedObject&) = delete;

  VARIANT ByReference();

 private:
  IDispatch* value_;
};

// Arguments that own nothing.
VARIANT LongArgument(int32_t value);
VARIANT ShortArgument(int16_t value);
VARIANT BoolArgument(bool value);
// An optional argument left out.
VARIANT MissingArgument();

// One object of another server, held through a ComReference so that the
// DLL stays loaded while it lives and the release is safe at thread and
// process exit.
class DispatchObject {
 public:
  DispatchObject(IDispatch* object, MemberIds& ids);

  IDispatch* Get() const { return static_cast<IDispatch*>(reference_.Get()); }

  // `arguments` in call order; none of them is cleared.
  OwnedVariant Call(const wchar_t* name, VARIANT* arguments = nullptr, UINT count = 0);
  OwnedVariant Get(const wchar_t* name, VARIANT* arguments = nullptr, UINT count = 0);
  void Put(const wchar_t* name, VARIANT value);
  // A string property, passed by value.
  void PutText(const wchar_t* name, const Text& text);

 private:
  OwnedVariant Invoke(const wchar_t* name, WORD flags, VARIANT* arguments, UINT count);

  ComReference reference_;
  MemberIds& ids_;
};

}  // namespace qm::win32
