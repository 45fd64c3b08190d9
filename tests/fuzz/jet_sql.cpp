// The Jet translator on any statement: a translation or a RunTimeError of
// Jet's, and a translation in which SQLite finds no comment.
#include "dbengine/jet_sql.h"

#include <algorithm>
#include <string_view>

#include "core/error.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

// Whether SQLite would read a comment ("--" or "/*") in `sql`, outside the
// quotes it knows: 'text', "name", `name` and [name]. Jet has no comments,
// so a translation that holds one has let the statement change.
bool StartsAComment(std::string_view sql) {
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // The quote ends at its next occurrence that is not doubled.
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != c) continue;
        if (i + 1 < sql.size() && sql[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
    } else if (c == '[') {
      i = std::min(sql.find(']', i), sql.size());
    } else if ((c == '-' || c == '/') && i + 1 < sql.size() &&
               sql[i + 1] == (c == '-' ? '-' : '*')) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::Text jet = qm::FromUtf8({reinterpret_cast<const char*>(data), size});
  try {
    std::string sqlite = qm::ToUtf8(qm::dbengine::TranslateJetSql(jet));
    qm::fuzz::Check(!StartsAComment(sqlite));
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
