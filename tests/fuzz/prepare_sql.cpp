// PrepareSql on any statement text: error 6 past its limit, never a fault.
#include "core/error.h"
#include "data/general.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::Text sql = qm::fuzz::Units({reinterpret_cast<const char*>(data), size});
  try {
    qm::Text prepared = qm::General::PrepareSql(sql);
    qm::fuzz::Check(prepared == sql);  // the text is prepared in place
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
