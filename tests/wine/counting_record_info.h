// A record type for the tests: records of one LONG, with a count of the
// copies and clean-ups that the code under test asks for.
#pragma once

#include <windows.h>

namespace qm::winetest {

// Stands in for a real record type where code handles VT_RECORD values: a test hands it over and
// then reads `copies` and `clears`. Field access is not implemented.
class CountingRecordInfo : public IRecordInfo {
 public:
  long copies = 0;
  long clears = 0;

  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRecordInfo)) {
      *result = this;
      AddRef();
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // Reaching zero deletes nothing, so the object's lifetime belongs to the test that declares it.
  // The count starts at 1 for that owner.
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP RecordInit(PVOID record) override {
    *static_cast<LONG*>(record) = 0;
    return S_OK;
  }
  // A LONG owns no memory, so counting the request is all there is to do.
  STDMETHODIMP RecordClear(PVOID) override {
    ++clears;
    return S_OK;
  }
  STDMETHODIMP RecordCopy(PVOID from, PVOID to) override {
    ++copies;
    *static_cast<LONG*>(to) = *static_cast<LONG*>(from);
    return S_OK;
  }
  STDMETHODIMP GetGuid(GUID* guid) override {
    *guid = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP GetName(BSTR* name) override {
    *name = SysAllocString(L"Counted");
    return S_OK;
  }
  STDMETHODIMP GetSize(ULONG* size) override {
    *size = sizeof(LONG);
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetField(PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFieldNoCopy(PVOID, LPCOLESTR, VARIANT*, PVOID*) override { return E_NOTIMPL; }
  STDMETHODIMP PutField(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFieldNames(ULONG* count, BSTR*) override {
    *count = 0;
    return S_OK;
  }
  // Types match by identity: a second CountingRecordInfo is a different type although its records
  // look the same.
  STDMETHODIMP_(BOOL) IsMatchingType(IRecordInfo* other) override { return other == this; }
  STDMETHODIMP_(PVOID) RecordCreate() override { return CoTaskMemAlloc(sizeof(LONG)); }
  // Goes through RecordCopy, so a created copy also adds one to `copies`.
  STDMETHODIMP RecordCreateCopy(PVOID from, PVOID* to) override {
    *to = RecordCreate();
    return RecordCopy(from, *to);
  }
  STDMETHODIMP RecordDestroy(PVOID record) override {
    // Destroying a record counts as one clean-up as well, before its memory is freed.
    RecordClear(record);
    CoTaskMemFree(record);
    return S_OK;
  }

 private:
  long references_ = 1;
};

}  // namespace qm::winetest
