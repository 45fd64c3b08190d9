// Micro-benchmark of reading a Jet table: the first statement on a table
// copies it row by row from the Jet file into the temporary SQLite database.
// The table is jet4-types.mdb's Table1 grown to tens of thousands of rows in
// a scratch copy: its two rows repeated over pages appended to the file, with
// the table's page map pointed at them. Items per second are rows copied.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text.h"
#include "data/dbengine.h"
#include "dbengine/sqlite_engine.h"

// The repository's fixtures, unless QM_JET_FIXTURES names them at run time.
#ifndef QM_JET_FIXTURES
#define QM_JET_FIXTURES "tests/fixtures/jet"
#endif

namespace {

constexpr size_t kPageSize = 4096;
constexpr size_t kTablePage = 24;      // Table1's definition
constexpr size_t kRowsPage = 27;       // its two rows
constexpr size_t kMapPage = 25;        // its page map, row 0: type 0, first page, bitmap
constexpr size_t kNumRowsOffset = 16;  // the row count in the definition
constexpr size_t kMapPages = 512;      // pages the 64-byte bitmap covers

uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void Put16(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xff);
}

void Put32(std::string& bytes, size_t at, size_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the grown copy to `path` and gives the number of rows in it.
size_t GrowTable1(const std::string& fixture, const std::string& path) {
  std::string file = ReadFile(fixture);
  size_t firstNew = file.size() / kPageSize;
  std::string rowsPage = file.substr(kRowsPage * kPageSize, kPageSize);
  size_t row0 = Get16(rowsPage, 14) & 0x1fff;
  size_t row1 = Get16(rowsPage, 16) & 0x1fff;
  const std::string rows[2] = {rowsPage.substr(row0, kPageSize - row0),
                               rowsPage.substr(row1, row0 - row1)};
  size_t total = 0;
  for (size_t page = 0; page < kMapPages; ++page) {
    std::string data(kPageSize, '\0');
    data.replace(0, 12, rowsPage.substr(0, 12));
    size_t end = kPageSize;
    size_t count = 0;
    while (true) {
      const std::string& row = rows[count % 2];
      if (end - row.size() < 14 + 2 * (count + 1)) break;
      end -= row.size();
      data.replace(end, row.size(), row);
      Put16(data, 14 + 2 * count, end);
      ++count;
    }
    Put16(data, 12, count);
    Put16(data, 2, end - 14 - 2 * count);
    file += data;
    total += count;
  }
  size_t map = kMapPage * kPageSize + (Get16(file, kMapPage * kPageSize + 14) & 0x1fff);
  Put32(file, map + 1, firstNew);
  for (size_t i = 0; i < kMapPages / 8; ++i) file[map + 5 + i] = static_cast<char>(0xff);
  Put32(file, kTablePage * kPageSize + kNumRowsOffset, total);
  std::ofstream(path, std::ios::binary)
      .write(file.data(), static_cast<std::streamsize>(file.size()));
  return total;
}

void BM_JetTableCopy(benchmark::State& state) {
  const char* fixtures = std::getenv("QM_JET_FIXTURES");
  std::string folder = fixtures ? fixtures : QM_JET_FIXTURES;
  std::string fixture = folder + "/jet4-types.mdb";
  if (!std::filesystem::is_regular_file(fixture)) {
    state.SkipWithError("no jet4-types.mdb; QM_JET_FIXTURES names the folder of the Jet files");
    return;
  }
  std::string path = (std::filesystem::temp_directory_path() / "qm-bench-jet-grown.mdb").string();
  size_t rows = GrowTable1(fixture, path);
  auto engine = qm::dbengine::CreateSqliteEngine();
  for (auto _ : state) {
    auto database = engine->OpenDatabase(qm::FromUtf8(path), false, true);
    auto count = database->OpenRecordset(u"select count(*) as n from Table1",
                                         qm::data::kOpenForwardOnly, qm::data::kReadOnly);
    auto value = count->Fields(u"n")->Value();
    if (static_cast<size_t>(value.IntegerValue()) != rows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["rows"] = static_cast<double>(rows);
  std::filesystem::remove(path);
}
BENCHMARK(BM_JetTableCopy)->Unit(benchmark::kMillisecond);

}  // namespace
