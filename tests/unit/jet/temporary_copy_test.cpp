// The tables read from a Jet file live in a temporary SQLite file of their
// own, which goes when the database and the last result opened on it go.
#include <gtest/gtest.h>

#include "core/error.h"
#include "doubles/scoped_env.h"
#include "doubles/temp_folder.h"
#include "jet_fixtures.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::OpenJet;

TEST(TemporaryCopy, LivesInTheTemporaryFolderUntilTheDatabaseAndItsResultsGo) {
  test::TempFolder temporary;
  test::ScopedEnv tmpdir("TMPDIR", temporary.Path());
  auto database = OpenJet(JetFixture("jet4-types.mdb"));
  ASSERT_EQ(test::FolderEntries(temporary.Path()).size(), 1u);
  auto recordset = database->OpenRecordset(u"select A from Table1 order by G",
                                           data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(test::FolderEntries(temporary.Path()).size(), 1u);
  database.reset();
  ASSERT_FALSE(recordset->Eof());
  recordset->MoveNext();
  EXPECT_EQ(recordset->Fields(u"A")->Value().StringValue(), u"a");
  recordset.reset();
  EXPECT_TRUE(test::FolderEntries(temporary.Path()).empty());
}

TEST(TemporaryCopy, EachOpenHasItsOwn) {
  test::TempFolder temporary;
  test::ScopedEnv tmpdir("TMPDIR", temporary.Path());
  {
    auto first = OpenJet(JetFixture("jet3-types.mdb"));
    auto second = OpenJet(JetFixture("jet3-types.mdb"));
    EXPECT_EQ(test::FolderEntries(temporary.Path()).size(), 2u);
  }
  EXPECT_TRUE(test::FolderEntries(temporary.Path()).empty());
}

TEST(TemporaryCopy, AFolderThatCannotHoldItIsAnError) {
  test::TempFolder temporary;
  test::ScopedEnv tmpdir("TMPDIR", temporary.Path("missing"));
  try {
    OpenJet(JetFixture("jet3-types.mdb"));
    ADD_FAILURE() << "opened without a temporary file";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3051);
    EXPECT_NE(error.Description().find(u"missing"), Text::npos);
  }
}

}  // namespace
}  // namespace qm::dbengine
