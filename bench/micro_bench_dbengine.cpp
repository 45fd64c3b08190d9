// Micro-benchmarks of the database engine's per-row and per-statement work:
// one expense row of a generated property database read through the engine,
// with the columns a detail line uses looked up by name, as the report reads
// them; and the translation of one statement.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "data/dbengine.h"
#include "dbengine/jet_sql.h"
#include "dbengine/sqlite_engine.h"

namespace {

const qm::Text kStatement =
    u"select expenses.taxable_yn, expenses.payee, expenses.[your reference], "
    u"expenses.[property code], expenses.amount, expenses.description, expenses.date, "
    u"expenses.[expense group] from expenses left outer join glcodes on "
    u"expenses.[expense group] = glcodes.gl_code where glcodes.type = 2 "
    u"order by expenses.[property code], expenses.date";

constexpr std::array<const char16_t*, 7> kColumns = {u"taxable_yn",    u"date",           u"amount",
                                                     u"expense group", u"your reference", u"payee",
                                                     u"description"};

// The database comes from run-bench (QM_BENCH_DATABASE), which generates it.
void BM_ExpenseRowRead(benchmark::State& state) {
  const char* path = std::getenv("QM_BENCH_DATABASE");
  if (!path || !*path) {
    state.SkipWithError("QM_BENCH_DATABASE names no generated database");
    return;
  }
  auto engine = qm::dbengine::CreateSqliteEngine();
  auto database = engine->OpenDatabase(qm::FromUtf8(path), false, true);
  auto rows = database->OpenRecordset(kStatement, qm::data::kOpenForwardOnly, qm::data::kReadOnly);
  for (auto _ : state) {
    if (rows->Eof())
      rows = database->OpenRecordset(kStatement, qm::data::kOpenForwardOnly, qm::data::kReadOnly);
    for (const char16_t* column : kColumns) benchmark::DoNotOptimize(rows->Fields(column)->Value());
    rows->MoveNext();
  }
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExpenseRowRead);

// The translation of the expense statement, as the report has one
// translated per property.
void BM_TranslateExpenseStatement(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::dbengine::TranslateJetStatement(kStatement));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateExpenseStatement);

}  // namespace
