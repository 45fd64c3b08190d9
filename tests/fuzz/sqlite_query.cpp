// A query over fuzzed data: a SQLite file whose table holds values of any
// storage class in columns of every declared type the engine types, read
// through the engine with a Jet statement as the report writes them, each
// value then shown and formatted. Each step gives values or a RunTimeError.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/format.h"
#include "core/locale.h"
#include "core/variant.h"
#include "data/dbengine.h"
#include "dbengine/sqlite_engine.h"
#include "fuzz_support.h"

namespace {

// The nine columns here, kColumns and the nine placeholders of the insert in WriteDatabase must
// agree. The last column, extra, has no declared type at all.
constexpr const char* kCreate =
    "create table expense (code TEXT, amount CURRENCY, spent DATETIME, paid YESNO, "
    "items INTEGER, rate DOUBLE, note MEMO, size NUMERIC(18,2), extra)";
constexpr int kColumns = 9;

// The statements are fixed and only the table's contents are fuzzed. Adjacent literals join into
// one string, so each piece that continues on the next line ends with a space.
constexpr const char16_t* kStatements[] = {
    u"select * from expense",
    u"select code, sum(amount) as total from expense group by code order by code",
    u"select * from expense where spent >= #1/1/2024# and spent < #1/1/2025# order by spent",
    u"select * from expense where paid = True and code in ('A', 'B''s') order by amount desc",
    u"select count(*) as n, max(note) as longest, min(rate) as least from expense",
    // Jet's functions, their arguments the fuzzed values themselves.
    u"select Left(note, items), Right(code, rate), Mid(note, items, rate), Len(extra), "
    u"UCase(note), Trim(code), InStr(items, note, code), Replace(note, code, extra), "
    u"Space(items), Nz(extra, code), IIf(paid, code, note) from expense",
    u"select Year(spent), Month(code), Day(extra), Hour(rate), DateSerial(items, rate, size), "
    u"DateAdd(code, items, spent), DateDiff(code, spent, extra), Weekday(spent, items), "
    u"CDate(note) from expense",
    u"select Int(rate), Fix(amount), Round(rate, items), CStr(amount), CLng(note), CDbl(code), "
    u"CInt(size), CBool(extra), CCur(note), Sgn(rate), Format(amount, code), "
    u"Format(spent, note), code & note & amount as joined from expense",
    u"select * from expense where note like code & '*' or code like '[a-c]#?' order by Len(note)",
};

// Stores one value in the storage class picked by kind % 5, reading the same bytes in different
// ways: kind 7 gives 2, a double. The column counts from 1, as SQLite's parameters do.
void Bind(sqlite3_stmt* insert, int column, uint8_t kind, std::string_view bytes) {
  int64_t integer = 0;
  double real = 0;
  // Copying at most eight bytes into a zeroed variable lets a part of any length serve as a
  // number: missing bytes stay zero, and an empty part gives 0.
  std::memcpy(&integer, bytes.data(), std::min(bytes.size(), sizeof integer));
  std::memcpy(&real, bytes.data(), std::min(bytes.size(), sizeof real));
  auto size = static_cast<int>(bytes.size());
  switch (kind % 5) {
    case 0:
      sqlite3_bind_null(insert, column);
      break;
    case 1:
      sqlite3_bind_int64(insert, column, integer);
      break;
    case 2:
      sqlite3_bind_double(insert, column, real);
      break;
    case 3:
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the bytes need not last until the row
      // is stepped. The explicit size keeps zero bytes inside the value.
      sqlite3_bind_text(insert, column, bytes.data(), size, SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_blob(insert, column, bytes.data(), size, SQLITE_TRANSIENT);
      break;
  }
}

// Makes the table afresh for each input. A file left by the input before would still hold its
// table and rows, so it is removed first.
void WriteDatabase(const std::string& path, qm::fuzz::FuzzInput& input) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  qm::fuzz::Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
  // Nothing here needs to outlive a crash of this process.
  sqlite3_exec(db, "pragma journal_mode = off; pragma synchronous = off", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into expense values (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                     nullptr);
  // The input is tested only between rows, so a row once begun gets all nine values. An input with
  // nothing left gives an empty table.
  for (int row = 0; row < 16 && !input.Empty(); ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // The kind is read in its own statement because C++ leaves the order of evaluating arguments
      // open; the byte must come before the part.
      uint8_t kind = input.Byte();
      Bind(insert, column, kind, input.Part());
    }
    // A row that SQLite refuses is simply left out. The reset is needed before the next row's
    // values can be bound.
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // The statement goes before the connection, since sqlite3_close refuses to close while one is
  // still open.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void Show(const qm::Variant& value) {
  qm::Locale locale;
  // Each pattern has its own try, so an error from one does not keep the value from the next.
  for (const char16_t* pattern : {u"0.00", u"dd/mm/yy hh:nn:ss", u"Short Date"}) {
    try {
      qm::Format(value, pattern, locale);
    } catch (const qm::RunTimeError&) {
    }
  }
  try {
    qm::ToText(value, locale);
  } catch (const qm::RunTimeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  // The first byte chooses the statement and the rest fills the table: with nine statements, byte
  // 20 gives 20 % 9 = 2, the query over a range of dates.
  const char16_t* statement = kStatements[input.Byte() % std::size(kStatements)];
  std::string path = qm::fuzz::ScratchFolder() + "/property.db";
  WriteDatabase(path, input);
  try {
    auto database =
        qm::dbengine::CreateSqliteEngine()->OpenDatabase(qm::FromUtf8(path), false, true);
    auto rows = database->OpenRecordset(statement, qm::data::kOpenForwardOnly, qm::data::kReadOnly);
    // The table has at most 16 rows and no statement joins it to another, so the limit of 32 only
    // matters for a recordset that fails to reach its end.
    for (int row = 0; !rows->Eof() && row < 32; rows->MoveNext(), ++row) {
      for (int32_t i = 0; i < rows->FieldCount(); ++i) Show(rows->FieldAt(i)->Value());
    }
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
