// The Jet translator on any statement: a translation or a RunTimeError of
// Jet's, and a translation SQLite can take apart into statements.
#include "dbengine/jet_sql.h"

#include <sqlite3.h>

#include "core/error.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  // Half the inputs as UTF-8 (what a statement mostly is), half as units.
  std::string_view bytes = input.Rest();
  qm::Text jet = size > 0 && data[0] % 2 ? qm::fuzz::Units(bytes) : qm::FromUtf8(bytes);
  try {
    std::string sqlite = qm::ToUtf8(qm::dbengine::TranslateJetSql(jet));
    sqlite3_complete(sqlite.c_str());
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
