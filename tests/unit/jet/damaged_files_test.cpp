// What cannot be read is a numbered error naming what is missing and where:
// a file cut short or damaged, a later format, a table or a column the file
// lacks. Never a crash, never rows silently left out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

#include "core/error.h"
#include "data/dbengine.h"
#include "dbengine/jet_reader_process.h"
#include "doubles/scoped_env.h"
#include "doubles/temp_folder.h"
#include "jet_fixtures.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::OpenJet;
using testing::PathText;
using testing::ReadBytes;
using testing::SelectRows;
using testing::WriteBytes;

RunTimeError Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return RunTimeError(0, u"");
}

bool Contains(const Text& text, const Text& part) { return text.find(part) != Text::npos; }

// Opening the copy and reading Table1 from it: the damage shows at whichever
// step first reaches it.
struct Truncation {
  const char* fixture;
  size_t bytes;
  const char16_t* reason;
};

class TruncatedFile : public ::testing::TestWithParam<Truncation> {};

TEST_P(TruncatedFile, IsADamagedDatabaseNamingTheFile) {
  const Truncation& cut = GetParam();
  test::TempFolder folder;
  test::TempFolder temporary;
  test::ScopedEnv tmpdir("TMPDIR", temporary.Path());
  auto copy = folder.Path("property.mdb");
  WriteBytes(copy, ReadBytes(JetFixture(cut.fixture)).substr(0, cut.bytes));

  RunTimeError error = Failure([&] {
    auto database = OpenJet(copy);
    SelectRows(*database, u"select * from Table1", {u"A"});
  });
  EXPECT_EQ(error.Number(), 3049);
  EXPECT_EQ(error.Source(), data::kJetSource);
  EXPECT_TRUE(Contains(error.Description(), PathText(copy))) << ToUtf8(error.Description());
  EXPECT_TRUE(Contains(error.Description(), cut.reason)) << ToUtf8(error.Description());
  EXPECT_TRUE(test::FolderEntries(temporary.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, TruncatedFile,
    ::testing::Values(
        // Inside the header page, and short of a whole page at the end.
        Truncation{"jet4-types.mdb", 1000, u"not a whole number of 4096-byte pages"},
        Truncation{"jet3-types.mdb", 118784 - 100, u"not a whole number of 2048-byte pages"},
        // Whole pages, but not enough for the table of objects.
        Truncation{"jet4-types.mdb", 2 * 4096, u"only 2 pages"},
        Truncation{"jet4-types.mdb", 4 * 4096, u"table of objects"},
        // The table's definition (page 29) or its rows (page 27) cut off.
        Truncation{"jet3-types.mdb", 20 * 2048, u"Table1"},
        Truncation{"jet4-types.mdb", 27 * 4096, u"page 27 lies beyond"}));

TEST(UnreadableFormat, LaterFormatsAndDamagedHeadersAreRefused) {
  test::TempFolder folder;
  std::string jet4 = ReadBytes(JetFixture("jet4-types.mdb"));
  struct Case {
    const char* name;
    std::string bytes;
    int32_t number;
    const char16_t* says;
  };
  std::string ace = jet4;
  ace.replace(4, 16, std::string("Standard ACE DB\0", 16));
  std::string later = jet4;
  later[0x14] = 3;
  std::string garbled = jet4;
  for (size_t i = 4096; i < 3 * 4096; ++i) garbled[i] = static_cast<char>(i * 7);
  const Case cases[] = {
      {"ace.mdb", ace, 3343, u"ACE format"},
      {"later.mdb", later, 3343, u"ACE format"},
      {"garbled.mdb", garbled, 3049, u"table of objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = folder.Path(c.name);
    WriteBytes(file, c.bytes);
    RunTimeError error = Failure([&] { OpenJet(file); });
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_TRUE(Contains(error.Description(), PathText(file)));
    EXPECT_TRUE(Contains(error.Description(), c.says)) << ToUtf8(error.Description());
  }
}

// The fixture with `seed`'s random bytes written over it.
std::string Scrambled(const char* fixture, unsigned seed) {
  std::string bytes = ReadBytes(JetFixture(fixture));
  std::mt19937 random(seed);
  unsigned changes = 1 + random() % 200;
  for (unsigned i = 0; i < changes; ++i) {
    bytes[random() % bytes.size()] = static_cast<char>(random());
  }
  return bytes;
}

// Every table of the file read to its end.
void ReadEverything(const std::filesystem::path& file) {
  auto database = OpenJet(file);
  for (const char16_t* table : {u"Table1", u"Table2", u"Table3", u"Table4", u"test"}) {
    try {
      SelectRows(*database, Text(u"select * from ") + table, {});
    } catch (const RunTimeError& error) {
      EXPECT_NE(error.Number(), 0);
    }
  }
}

// The reader's limits for one test, put back after it.
class ScopedReaderLimits {
 public:
  explicit ScopedReaderLimits(const ReaderLimits& limits) : saved_(CurrentReaderLimits()) {
    SetReaderLimits(limits);
  }
  ~ScopedReaderLimits() { SetReaderLimits(saved_); }
  ScopedReaderLimits(const ScopedReaderLimits&) = delete;
  ScopedReaderLimits& operator=(const ScopedReaderLimits&) = delete;

 private:
  ReaderLimits saved_;
};

class ScrambledFile : public ::testing::Test {
 protected:
  ScopedReaderLimits limits_{{std::chrono::seconds(2)}};
  test::TempFolder folder_;
};

// With the libmdb of this system this file sends its reader into an endless
// loop: the reader is given up on, and the file is damaged.
TEST_F(ScrambledFile, AReaderThatStallsMeansADamagedFile) {
  auto file = folder_.Path("property.mdb");
  WriteBytes(file, Scrambled("jet3-types.mdb", 10));
  RunTimeError error = Failure([&] {
    auto database = OpenJet(file);
    SelectRows(*database, u"select * from Table1", {});
  });
  EXPECT_EQ(error.Number(), 3049);
  EXPECT_TRUE(Contains(error.Description(), PathText(file))) << ToUtf8(error.Description());
}

// Whatever the damage, reading ends in rows or in an error.
TEST_F(ScrambledFile, RandomDamageNeverCrashes) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    auto file = folder_.Path("property.mdb");
    WriteBytes(file, Scrambled("jet4-numeric.mdb", seed));
    try {
      ReadEverything(file);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Source(), data::kJetSource);
    }
  }
}

// Files found by fuzzing on which libmdb loops for ever, or allocates without
// end, while it reads the table of objects: each limit of the reader ends it
// as a damaged file, the others set far out of reach. What libmdb prints on
// the way (dumps of the pages it cannot read) never reaches our stdout,
// which may be a query's output.
struct RunawayReader {
  const char* file;
  ReaderLimits limits;
  const char16_t* reason;
};

void PrintTo(const RunawayReader& runaway, std::ostream* out) {
  *out << runaway.file << " (" << ToUtf8(runaway.reason) << ")";
}

class RunawayReaderFile : public ::testing::TestWithParam<RunawayReader> {};

TEST_P(RunawayReaderFile, EndsAsADamagedFileNamingIt) {
  const RunawayReader& runaway = GetParam();
  ScopedReaderLimits limits(runaway.limits);
  auto file =
      std::filesystem::path(QM_SOURCE_DIR "/tests/fuzz/regressions/jet_file") / runaway.file;
  ::testing::internal::CaptureStdout();
  RunTimeError error = Failure([&] { OpenJet(file); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error.Number(), 3049);
  EXPECT_TRUE(Contains(error.Description(), PathText(file))) << ToUtf8(error.Description());
  EXPECT_TRUE(Contains(error.Description(), runaway.reason)) << ToUtf8(error.Description());
}

using std::chrono::seconds;
constexpr uint64_t kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    FoundByFuzzing, RunawayReaderFile,
    ::testing::Values(
        RunawayReader{"timeout-libmdb-mdb_col_to_string-0bfa870cb887c2af3ee1f370dd7adf64df135357",
                      {seconds(60), 1024 * kMiB, seconds(1)},
                      u"more than 1 second of processor time"},
        RunawayReader{"timeout-libmdb-mdb_kkd_to_props-0fbc8c1d575e4ba2f98c3e0a02524e7eebf84fe8",
                      {seconds(60), 1024 * kMiB, seconds(1)},
                      u"more than 1 second of processor time"},
        RunawayReader{"timeout-libmdb-mdb_kkd_to_props-0fbc8c1d575e4ba2f98c3e0a02524e7eebf84fe8",
                      {seconds(1), 1024 * kMiB, seconds(60)},
                      u"stopped responding"},
        RunawayReader{"oom-libmdb-mdb_kkd_to_props-2f6c1b37355b89c34095fe559d5c8c6fd604c448",
                      {seconds(60), 128 * kMiB, seconds(60)},
                      u"more than 128 MiB of memory"}));

TEST(MissingNames, ATableTheFileLacksIsNamedWithTheFile) {
  auto file = JetFixture("jet4-types.mdb");
  auto database = OpenJet(file);
  for (const char16_t* sql :
       {u"select * from Expenses", u"select * from Table1, [no such table] where A = 'a'"}) {
    SCOPED_TRACE(ToUtf8(sql));
    RunTimeError error = Failure([&] { SelectRows(*database, sql, {}); });
    EXPECT_EQ(error.Number(), 3078);
    EXPECT_EQ(error.Source(), data::kJetSource);
    EXPECT_TRUE(Contains(error.Description(), PathText(file)));
  }
  RunTimeError error = Failure([&] { SelectRows(*database, u"select * from Expenses", {}); });
  EXPECT_TRUE(Contains(error.Description(), u"'Expenses'")) << ToUtf8(error.Description());
}

TEST(MissingNames, AColumnTheTableLacksIsNamed) {
  auto database = OpenJet(JetFixture("jet3-types.mdb"));
  RunTimeError error =
      Failure([&] { SelectRows(*database, u"select A, Z from Table1 where G > #1/1/1980#", {}); });
  EXPECT_EQ(error.Number(), 3061);
  EXPECT_TRUE(Contains(error.Description(), u"Z")) << ToUtf8(error.Description());
  // The table itself was read and stays usable.
  EXPECT_EQ(SelectRows(*database, u"select A from Table1", {u"A"}).size(), 2u);
  auto recordset =
      database->OpenRecordset(u"select A from Table1", data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(Failure([&] { recordset->Fields(u"Z"); }).Number(), 3265);
}

}  // namespace
}  // namespace qm::dbengine
