#include "core/error.h"
#include "core/format.h"
#include "core/variant.h"
#include "data/general.h"
#include "platform/platform.h"

namespace qm::General {

namespace {

// What the runtime raises for a member called on an object variable that
// holds nothing.
RunTimeError NothingSet() { return RuntimeError(err::kObjectNotSet); }

}  // namespace

void OpenQuery(std::shared_ptr<data::Recordset>& recordset, Text& sql, int16_t type,
               int16_t lockEdit) {
  try {
    PrepareSql(sql);
    const auto& database = Module().objDatabase;
    if (!database) throw NothingSet();
    recordset = database->OpenRecordset(sql, type, lockEdit);
  } catch (const RunTimeError& error) {
    ReportError(u"Data Create Set", error);
  }
}

bool RecordsetAtEnd(const std::shared_ptr<data::Recordset>& recordset) {
  if (!recordset) return true;
  try {
    return recordset->Eof();
  } catch (const RunTimeError& error) {
    ReportError(u"Data EOF", error);
    return false;
  }
}

void RecordsetMoveNext(const std::shared_ptr<data::Recordset>& recordset) {
  try {
    if (!recordset) throw NothingSet();
    recordset->MoveNext();
  } catch (const RunTimeError& error) {
    ReportError(u"Move Next", error);
  }
}

Text SqlDateLiteral(double date) {
  Text literal(1, u'#');
  literal += Format(Variant::Date(date), u"mm/dd/yyyy", platform::UserLocale());
  literal += u'#';
  return ReplaceAll(literal, u".", u"/");
}

}  // namespace qm::General
