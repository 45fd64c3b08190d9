#include <memory>

#include "core/error.h"
#include "data/general.h"
#include "platform/platform.h"

namespace qm::General {

ModuleData& Module() {
  thread_local ModuleData data;
  return data;
}

data::DBEngine& DatabaseEngine() {
  ModuleData& module = Module();
  if (!module.dbEngine) {
    auto object = platform::Objects().Create(data::kDbEngineProgId);
    auto engine = std::dynamic_pointer_cast<data::DBEngine>(object);
    if (!engine) throw RuntimeError(err::kNoInterface);
    module.dbEngine = std::move(engine);
  }
  return *module.dbEngine;
}

}  // namespace qm::General
