// The tables read from a Jet file live in a temporary SQLite file of their
// own, which goes when the database and the last result opened on it go.
#include <gtest/gtest.h>

#include "core/error.h"
#include "jet_fixtures.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::OpenJet;
using testing::ScratchFolder;
using testing::TemporaryFolderOverride;

TEST(TemporaryCopy, LivesInTheTemporaryFolderUntilTheDatabaseAndItsResultsGo) {
  ScratchFolder temporary;
  TemporaryFolderOverride override(temporary.Path());
  auto database = OpenJet(JetFixture("jet4-types.mdb"));
  ASSERT_EQ(temporary.Files().size(), 1u);
  auto recordset = database->OpenRecordset(u"select A from Table1 order by G",
                                           data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(temporary.Files().size(), 1u);
  database.reset();
  ASSERT_FALSE(recordset->Eof());
  recordset->MoveNext();
  EXPECT_EQ(recordset->Fields(u"A")->Value().StringValue(), u"a");
  recordset.reset();
  EXPECT_TRUE(temporary.Files().empty());
}

TEST(TemporaryCopy, EachOpenHasItsOwn) {
  ScratchFolder temporary;
  TemporaryFolderOverride override(temporary.Path());
  {
    auto first = OpenJet(JetFixture("jet3-types.mdb"));
    auto second = OpenJet(JetFixture("jet3-types.mdb"));
    EXPECT_EQ(temporary.Files().size(), 2u);
  }
  EXPECT_TRUE(temporary.Files().empty());
}

TEST(TemporaryCopy, AFolderThatCannotHoldItIsAnError) {
  ScratchFolder temporary;
  TemporaryFolderOverride override(temporary.Path("missing"));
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
