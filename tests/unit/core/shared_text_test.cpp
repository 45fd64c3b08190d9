#include "core/shared_text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A text assigned anew keeps its store only while nothing else shares it:
// a part handed out earlier still reads what it was cut from.
TEST(SharedText, AssignReusesTheStoreOnlyWhileItIsNotShared) {
  SharedText memo(Text(u"a first note, long enough to need a buffer of its own"));
  const char16_t* store = memo.View().data();
  memo.Assign(u"a second note");
  EXPECT_EQ(memo.View(), u"a second note");
  EXPECT_EQ(memo.View().data(), store);

  const SharedText part = memo.Part(2, 6);
  memo.Assign(u"a third note");
  EXPECT_EQ(part.View(), u"second");
  EXPECT_EQ(memo.View(), u"a third note");
  EXPECT_NE(memo.View().data(), part.View().data() - 2);

  SharedText empty;
  empty.Assign(u"from nothing");
  EXPECT_EQ(empty.View(), u"from nothing");
  EXPECT_EQ(empty.size(), 12u);
}

}  // namespace
}  // namespace qm
