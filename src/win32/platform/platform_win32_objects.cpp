/*
 * Turns a ProgID into an object: two known engines get their own adapters, and any other class is
 * created through COM and wrapped in a ComReference.
 */
#include "win32/com/com_reference.h"
#include "core/error.h"
#include "win32/adapters/dao_adapter.h"
#include "data/dbengine.h"
#include "win32/adapters/engine_adapter.h"
#include "win32/platform/platform_win32.h"
#include "report/engine.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

std::shared_ptr<Object> Win32ObjectFactory::Create(const Text& progId) {
  // The core drives these two through typed interfaces, which their
  // adapters put over the servers' IDispatch.
  if (EqualsNoCase(progId, report::kEngineProgId)) return CreateEngineReport(progId);
  if (EqualsNoCase(progId, data::kDbEngineProgId)) return CreateDaoEngine();

  CLSID clsid;
  // An unregistered ProgID and a server that fails to start raise the same error.
  if (FAILED(CLSIDFromProgID(WidePointer(progId), &clsid))) {
    throw RuntimeError(err::kCannotCreate);
  }
  IDispatch* dispatch = nullptr;
  // IDispatch is asked for directly, so a class without it fails here.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) throw RuntimeError(err::kCannotCreate);
  auto object = std::make_shared<ComReference>(dispatch, true);
  // Gives up the reference CoCreateInstance returned; from here the wrapper's own must keep the
  // server alive.
  dispatch->Release();
  return object;
}

}  // namespace qm::win32
