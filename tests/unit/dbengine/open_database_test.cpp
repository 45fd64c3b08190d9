// Opening database files: existing SQLite files only; everything else is a
// numbered error that names the file, never a crash and never a new file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/error.h"
#include "dbengine/sqlite_database.h"
#include "dbengine/sqlite_engine.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::CreatePropertyDatabase;
using testing::PathText;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The error OpenDatabase raises for the file.
RunTimeError OpenFailure(const std::filesystem::path& file, bool readOnly = false) {
  try {
    CreateSqliteEngine()->OpenDatabase(PathText(file), false, readOnly);
  } catch (const RunTimeError& error) {
    return error;
  }
  // Reached when the open succeeded. ADD_FAILURE records the failure without leaving the function,
  // so an error numbered 0 goes back and the caller's check of the number fails too.
  ADD_FAILURE() << "opened " << file;
  return RunTimeError(0, u"");
}

TEST(OpenDatabase, WorkspaceZeroIsTheOnlyOne) {
  auto engine = CreateSqliteEngine();
  EXPECT_NE(engine->Workspaces(0), nullptr);
  // Both calls must give the same object; a workspace built anew on every call would fail here.
  EXPECT_EQ(engine->Workspaces(0), engine->Workspaces(0));
  for (int32_t index : {1, -1}) {
    try {
      engine->Workspaces(index);
      ADD_FAILURE() << "workspace " << index;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 3265);
      EXPECT_EQ(error.Description(), u"Item not found in this collection.");
      EXPECT_EQ(error.Source(), data::kJetSource);
    }
  }
}

TEST(OpenDatabase, OpensAnExistingFileReadWriteUnlessAskedReadOnly) {
  TempFolder folder;
  auto file = folder.Path("property.mdb");
  CreatePropertyDatabase(file, "insert into owner values ('O1', 'Ann', null);");
  auto engine = CreateSqliteEngine();
  for (bool readOnly : {false, true}) {
    auto database = std::dynamic_pointer_cast<SqliteDatabase>(
        engine->OpenDatabase(PathText(file), false, readOnly));
    ASSERT_NE(database, nullptr);
    // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 for a name the connection
    // does not know, so comparing exact numbers catches the -1 as well.
    EXPECT_EQ(sqlite3_db_readonly(database->Handle(), "main"), readOnly ? 1 : 0);
    auto owners = database->OpenRecordset(u"select name from owner", 8, 4);
    EXPECT_EQ(owners->Fields(u"name")->Value().StringValue(), u"Ann");
  }
}

// A shared open lets the host write once a result has been read to its end (the
// statement has then finished its read);
// an exclusive one keeps the file to itself.
TEST(OpenDatabase, ExclusiveOpenLocksOutOtherConnections) {
  for (bool exclusive : {false, true}) {
    TempFolder folder;
    auto file = folder.Path("property.mdb");
    CreatePropertyDatabase(file);
    auto database = CreateSqliteEngine()->OpenDatabase(PathText(file), exclusive, false);
    auto rows = database->OpenRecordset(u"select count(*) as n from owner", 8, 4);
    EXPECT_EQ(rows->Fields(u"n")->Value().IntegerValue(), 0);
    // A count without grouping gives one row, so one move reaches the end. The ASSERT matters
    // because an unfinished read could make the insert fail in the shared pass too.
    rows->MoveNext();
    ASSERT_TRUE(rows->Eof());
    sqlite3* other = nullptr;
    // Opening takes no lock, so this succeeds even against an exclusive holder; the insert is what
    // meets the lock.
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    int written = sqlite3_exec(other, "insert into owner values ('O1', 'Ann', null)", nullptr,
                               nullptr, nullptr);
    EXPECT_EQ(written == SQLITE_OK, !exclusive) << "exclusive " << exclusive;
    sqlite3_close(other);
  }
}

TEST(OpenDatabase, MissingFileIsNotCreated) {
  TempFolder folder;
  auto file = folder.Path("property.mdb");
  for (bool readOnly : {false, true}) {
    RunTimeError error = OpenFailure(file, readOnly);
    EXPECT_EQ(error.Number(), 3024);
    EXPECT_EQ(error.Description(), u"Could not find file '" + PathText(file) + u"'.");
    EXPECT_EQ(error.Source(), data::kJetSource);
    // A file left behind by the first pass would also change what the second pass meets.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(OpenFailure(folder.Path("no-folder/property.mdb")).Number(), 3024);
}

TEST(OpenDatabase, FolderIsNoDatabase) {
  TempFolder folder;
  auto path = folder.Path("property.mdb");
  std::filesystem::create_directory(path);
  RunTimeError error = OpenFailure(path);
  EXPECT_EQ(error.Number(), 3051);
  EXPECT_NE(error.Description().find(PathText(path)), Text::npos);
}

struct NotADatabase {
  const char* name;
  // A std::string and not a char pointer, since the bytes may hold zeros: the binary case passes
  // its length of 3, without which its leading zero would end it.
  std::string bytes;
  // The text expected after the file's name. In the notes case 16 bytes are quoted: 12 for "Dear
  // tenant,", one line feed written as \x0A and 3 for "the"; the rest is left out.
  const char16_t* found;
};

TEST(OpenDatabase, FileThatIsNoDatabaseNamesWhatWasFound) {
  const NotADatabase cases[] = {
      {"notes.mdb", "Dear tenant,\nthe rent is due.\n",
       u"the file begins with \"Dear tenant,\\x0Athe\""},
      {"empty.mdb", "", u"the file is empty"},
      {"short.mdb", std::string("SQLite", 6), u"the file begins with \"SQLite\""},
      {"binary.mdb", std::string("\0\x01\xff", 3), u"the file begins with \"\\x00\\x01\\xFF\""},
  };
  TempFolder folder;
  for (const NotADatabase& c : cases) {
    auto file = folder.Path(c.name);
    WriteFile(file, c.bytes);
    RunTimeError error = OpenFailure(file);
    EXPECT_EQ(error.Number(), 3343) << c.name;
    EXPECT_EQ(error.Description(),
              u"Unrecognized database format '" + PathText(file) + u"': " + c.found + u".");
    EXPECT_EQ(error.Source(), data::kJetSource);
  }
}

TEST(OpenDatabase, TruncatedSqliteFileFailsNamingTheFile) {
  TempFolder folder;
  auto whole = folder.Path("whole.mdb");
  std::string rows;
  for (int i = 0; i < 200; ++i) {
    rows += "insert into expenses (payee, description) values ('payee " + std::to_string(i) +
            "', '" + std::string(300, 'x') + "');";
  }
  CreatePropertyDatabase(whole, rows);
  std::string bytes = ReadFile(whole);
  // With more than 8192 bytes, half the file is more than 4096, so the five sizes below rise
  // without repeating and each one is a real cut.
  ASSERT_GT(bytes.size(), 8192u);
  // 16 keeps just the text that marks a SQLite file, 60 ends inside the 100-byte header, 4096 lies
  // well past it and the last size lacks a single byte. Those 16 bytes are enough to get 3049 in
  // place of the 3343 for files of another kind.
  for (size_t size : {size_t{16}, size_t{60}, size_t{4096}, bytes.size() / 2, bytes.size() - 1}) {
    auto file = folder.Path("cut-" + std::to_string(size) + ".mdb");
    WriteFile(file, bytes.substr(0, size));
    RunTimeError error = OpenFailure(file);
    EXPECT_EQ(error.Number(), 3049) << size;
    EXPECT_EQ(error.Source(), data::kJetSource);
    EXPECT_NE(error.Description().find(u"'" + PathText(file) + u"'"), Text::npos) << size;
    EXPECT_EQ(ReadFile(file).size(), size) << "the file was changed";
  }
}

TEST(OpenDatabase, DamagedSqliteFileCarriesSqlitesMessage) {
  TempFolder folder;
  auto file = folder.Path("damaged.mdb");
  CreatePropertyDatabase(file);
  std::string bytes = ReadFile(file);
  // Page 1 keeps its header but its schema table is overwritten.
  for (size_t i = 100; i < 4096 && i < bytes.size(); ++i) bytes[i] = '\x5a';
  // The 100-byte file header is intact, so the file still passes for SQLite and the failure comes
  // from reading the schema.
  WriteFile(file, bytes);
  RunTimeError error = OpenFailure(file);
  EXPECT_EQ(error.Source(), data::kJetSource);
  EXPECT_EQ(error.Number(), 3049);
  EXPECT_EQ(error.Description(),
            u"Cannot open database '" + PathText(file) + u"': database disk image is malformed.");
}

// Without a valid page count in its header, a cut file opens and the first
// statement that reaches a missing page fails with SQLite's message.
TEST(OpenDatabase, TruncatedFileWithoutPageCountFailsAtTheQuery) {
  TempFolder folder;
  auto file = folder.Path("cut.mdb");
  std::string rows;
  for (int i = 0; i < 200; ++i) {
    rows += "insert into expenses (payee) values ('" + std::string(300, 'x') + "');";
  }
  CreatePropertyDatabase(file, rows);
  std::string bytes = ReadFile(file);
  // Bytes 92 to 95 hold a big-endian copy of the change counter at 24 to 27, and SQLite uses the
  // page count stored at 28 while the two agree. Flipping one bit makes them differ, so the page
  // count is taken from the file's size and the cut goes unnoticed at the open.
  bytes[95] = static_cast<char>(bytes[95] ^ 0x40);  // "valid for" no longer matches
  WriteFile(file, bytes.substr(0, bytes.size() / 2));
  // Outside the try because this open has to succeed; an exception here fails the test.
  auto database = CreateSqliteEngine()->OpenDatabase(PathText(file), false, false);
  try {
    auto expenses = database->OpenRecordset(u"select payee from expenses", 8, 4);
    while (!expenses->Eof()) expenses->MoveNext();
    ADD_FAILURE() << "read a cut file to its end";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3049);
    // Unlike a failure at the open, this one carries SQLite's message alone, without the file's
    // name.
    EXPECT_EQ(error.Description(), u"database disk image is malformed");
    EXPECT_EQ(error.Source(), data::kJetSource);
  }
}

}  // namespace
}  // namespace qm::dbengine
