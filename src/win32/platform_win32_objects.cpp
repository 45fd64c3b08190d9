#include "com_reference.h"
#include "core/error.h"
#include "data/dbengine.h"
#include "platform_win32.h"
#include "report/engine.h"
#include "variant_bridge.h"

namespace qm::win32 {

namespace {

// The core drives these two through typed interfaces, which need adapters
// over IDispatch; until they exist the engines cannot be created here.
bool NeedsAdapter(const Text& progId) {
  return EqualsNoCase(progId, report::kEngineProgId) || EqualsNoCase(progId, data::kDbEngineProgId);
}

}  // namespace

std::shared_ptr<Object> Win32ObjectFactory::Create(const Text& progId) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(WidePointer(progId), &clsid)) || NeedsAdapter(progId)) {
    throw RuntimeError(err::kCannotCreate);
  }
  IDispatch* dispatch = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) throw RuntimeError(err::kCannotCreate);
  auto object = std::make_shared<ComReference>(dispatch, true);
  dispatch->Release();
  return object;
}

}  // namespace qm::win32
