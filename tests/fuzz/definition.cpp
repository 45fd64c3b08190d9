// The report definition reader on any file: a definition or a RunTimeError
// naming the file, never a fault.
#include "reportengine/definition/definition.h"

#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qm::reportengine::ParseDefinition({reinterpret_cast<const char*>(data), size}, "fuzz.rdn");
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
