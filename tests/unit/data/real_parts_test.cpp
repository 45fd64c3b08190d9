// Module General on the real parts: our SQLite engine created by its ProgID,
// the POSIX file system and code set, on a database and a log in a scratch
// folder.
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/oledate.h"
#include "dbengine/sqlite_engine.h"
#include "general_fixture.h"
#include "posix/file_system_posix.h"
#include "posix/progid_table.h"
#include "posix/text_codec_posix.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Puts the real file system, codec and object table into a copy of the current platform, and
// leaves the rest, such as the clock and the message list, as GeneralTest set it up.
class RealPartsTest : public GeneralTest {
 protected:
  RealPartsTest() {
    // mkdtemp writes the folder's final name over the X's in place, so the pattern must be a
    // writable string and is copied to folder_ only after the call.
    std::string pattern = (fs::temp_directory_path() / "qm-general-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    objects_.Register(data::kDbEngineProgId, [] { return dbengine::CreateSqliteEngine(); });
    platform::Platform real = platform::Current();
    real.files = &files_;
    real.codec = &codec_;
    real.objects = &objects_;
    // Install hands back the platform it replaces, which the destructor needs.
    previous_ = platform::Install(real);
    SetSetting("apppath", folder_.string());
    // The fixed time decides both the log's name, errDec08.log, and the stamp 28/12/08 17:45:30 on
    // its entries.
    platform.clock.now = OleDateFromParts({2008, 12, 28, 17, 45, 30});
  }
  ~RealPartsTest() override {
    General::Module() = General::ModuleData{};  // before the engine's code goes
    // The installed platform points at files_, codec_ and objects_, so it must be replaced before
    // these members are destroyed.
    platform::Install(previous_);
    fs::remove_all(folder_);
  }

  // Writes the file with plain SQLite, not through General. A failed ASSERT leaves only this
  // helper, and the calling test runs on.
  void CreateDatabase(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ / "property.mdb").c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    sqlite3_close(db);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Walks the result with General's own functions. The null check comes first, so a query that
  // opened no recordset gives an empty list.
  std::vector<Text> Names(Text sql) {
    std::shared_ptr<data::Recordset> recordset;
    General::OpenQuery(recordset, sql, data::kOpenForwardOnly, data::kReadOnly);
    std::vector<Text> names;
    for (; recordset && !General::RecordsetAtEnd(recordset); General::RecordsetMoveNext(recordset))
      names.push_back(recordset->Fields(u"name")->Value().StringValue());
    return names;
  }

  fs::path folder_;
  posix::PosixFileSystem files_;
  posix::PosixTextCodec codec_{"UTF-8"};
  posix::ProgIdTable objects_;
  platform::Platform previous_;
};

TEST_F(RealPartsTest, PreparedStatementsRunOnTheOpenedDatabase) {
  CreateDatabase(
      "create table owner (ownerid integer, name text, active integer);"
      "insert into owner values (1, 'O''Brien', -1), (2, 'Smith', 0), (3, 'Ann', -1);");
  ASSERT_TRUE(General::OpenPropertyDatabase());
  // The word true must reach the engine as -1, the value stored for Ann and O'Brien; Smith has 0.
  EXPECT_EQ(Names(u"select name from owner where active = true order by name"),
            (std::vector<Text>{u"Ann", u"O'Brien"}));
  // The stray apostrophe is doubled, so the engine finds the name.
  EXPECT_EQ(Names(u"select name from owner where name = 'O'Brien' and active = true"),
            std::vector<Text>{u"O'Brien"});
  EXPECT_TRUE(platform.messages.shown.empty()) << ToUtf8(platform.messages.shown[0].text);
}

TEST_F(RealPartsTest, FailuresAreShownAndLoggedInTheDataFolder) {
  // No database yet: the engine refuses the missing file.
  EXPECT_FALSE(General::OpenPropertyDatabase());
  // One failed opening shows two messages. The list is not cleared, so the failed query further
  // down makes it three.
  ASSERT_EQ(platform.messages.shown.size(), 2u);
  EXPECT_EQ(platform.messages.shown[0].caption, u"Start ADO");
  const std::string message = ToUtf8(platform.messages.shown[0].text);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(message.rfind("General Errors...\r\n\r\n3024 - ", 0), 0u) << message;

  CreateDatabase("create table owner (ownerid integer, name text);");
  ASSERT_TRUE(General::OpenPropertyDatabase());
  EXPECT_TRUE(Names(u"select name from nowhere").empty());
  ASSERT_EQ(platform.messages.shown.size(), 3u);
  EXPECT_EQ(platform.messages.shown[2].caption, u"Data Create Set");

  const std::string log = Read("errDec08.log");
  EXPECT_EQ(log.rfind("28/12/08 17:45:30 General Errors...\r\n\r\n3024 - ", 0), 0u) << log;
  // A second stamped entry after blank lines shows that the log is appended to, not overwritten.
  EXPECT_NE(log.find("\r\n\r\n\r\n28/12/08 17:45:30 General Errors...\r\n\r\n"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace qm::test
