// Micro-benchmarks of the per-statement and per-row work of the report.
// This file holds those of the portable core; the engines' own are in
// files of their own, built when the engines are.
#include <benchmark/benchmark.h>

#include "core/format.h"
#include "core/text.h"
#include "core/variant.h"
#include "data/general.h"

namespace {

// A statement of about `length` characters with one stray apostrophe in a
// quoted value, so that the count is odd and every apostrophe is examined;
// the rest are quoted values of an or-chain, as a selection builds them.
qm::Text StatementWithStrayApostrophe(size_t length) {
  qm::Text sql = u"select * from expenses where payee = 'G. O'Neill & Sons'";
  const qm::Text condition = u" or payee = 'Ace Plumbing Ltd'";
  while (sql.size() + 23 < length) sql += condition;
  sql += u" order by expenses.date";
  return sql;
}

void BM_PrepareSql(benchmark::State& state) {
  const qm::Text statement = StatementWithStrayApostrophe(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    qm::Text sql = statement;  // prepared in place, so each pass starts afresh
    benchmark::DoNotOptimize(qm::General::PrepareSql(sql));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(statement.size() * sizeof(char16_t)));
  state.counters["chars"] = static_cast<double>(statement.size());
}
BENCHMARK(BM_PrepareSql)->Arg(100)->Arg(1000)->Arg(30000);

// The values of one detail line as the builder turns them into its fields'
// texts: the date in the short date form, the amount with two decimals, and
// three texts of the row.
void BM_DetailLineValues(benchmark::State& state) {
  qm::Locale locale;
  locale.shortDate = u"dd/MM/yy";
  const qm::Variant date = qm::Variant::Date(45436.0);  // 23 May 2024
  const qm::Variant amount = qm::Variant::Double(1716.03);
  const qm::Variant group(u"PLB"), reference(u"INV-92741"), payee(u"Harbour Plumbing Ltd");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::Format(date, u"Short Date", locale));
    benchmark::DoNotOptimize(qm::Format(amount, u"0.00", locale));
    for (const qm::Variant* text : {&group, &reference, &payee}) {
      benchmark::DoNotOptimize(qm::ToText(qm::Variant(*text), locale));
    }
  }
}
BENCHMARK(BM_DetailLineValues);

// The same values as the builder makes them now: formatted into buffers
// kept from line to line, the amount as the database gives it (Currency).
void BM_DetailLineValuesIntoBuffers(benchmark::State& state) {
  qm::Locale locale;
  locale.shortDate = u"dd/MM/yyyy";
  const qm::Variant date = qm::Variant::Date(45436.0);  // 23 May 2024
  const qm::Variant amount = qm::Variant::Money({17160300});
  qm::Text dateText, amountText;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::FormatInto(dateText, date, u"Short Date", locale));
    benchmark::DoNotOptimize(qm::FormatInto(amountText, amount, u"0.00", locale));
  }
}
BENCHMARK(BM_DetailLineValuesIntoBuffers);

}  // namespace

BENCHMARK_MAIN();
