/*
 * Tests the table that maps a ProgID to a function making its object. Register stores a maker
 * under a name, Create runs it, and a creation that yields no object must surface as run-time
 * error 429 whatever went wrong inside.
 */
#include "posix/progid_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error.h"

namespace qm::posix {
namespace {

struct Engine : Object {
  explicit Engine(int number) : serial(number) {}
  int serial;
};

// Answers 0 when creation succeeds, so a comparison with 429 fails then too. An exception of
// another type passes through and fails the test.
int CreationError(ProgIdTable& table, const Text& progId) {
  try {
    table.Create(progId);
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Description(), u"ActiveX component can't create object");
    return error.Number();
  }
  return 0;
}

TEST(ProgIdTableTest, CreatesANewObjectWhateverTheLetterCase) {
  ProgIdTable table;
  // Counts the maker's runs: serials 1 and 2 show that each Create made a new object instead of
  // handing out a kept one.
  int made = 0;
  table.Register(u"Zentrolin.Report", [&] { return std::make_shared<Engine>(++made); });
  const auto first = std::dynamic_pointer_cast<Engine>(table.Create(u"zentrolin.report"));
  const auto second = std::dynamic_pointer_cast<Engine>(table.Create(u"ZENTROLIN.REPORT"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->serial, 1);
  EXPECT_EQ(second->serial, 2);
}

TEST(ProgIdTableTest, UnknownOrFailingMakersAreError429) {
  ProgIdTable table;
  // The maker's own number, 3024, must not reach the caller; creation reports 429 in its place.
  table.Register(u"DAO.DBEngine.36", []() -> std::shared_ptr<Object> {
    throw RunTimeError(3024, u"Could not find file", u"Microsoft JET Database Engine");
  });
  table.Register(u"Broken.Thing",
                 []() -> std::shared_ptr<Object> { throw std::runtime_error("no fonts"); });
  // A maker that returns null without throwing counts as a failure too.
  table.Register(u"Empty.Thing", [] { return std::shared_ptr<Object>(); });
  EXPECT_EQ(CreationError(table, u"Nobody.Registered"), 429);
  EXPECT_EQ(CreationError(table, u"DAO.DBEngine.36"), 429);
  EXPECT_EQ(CreationError(table, u"Broken.Thing"), 429);
  EXPECT_EQ(CreationError(table, u"Empty.Thing"), 429);
}

TEST(ProgIdTableTest, ALaterRegistrationReplacesTheMaker) {
  ProgIdTable table;
  table.Register(u"Zentrolin.Report", [] { return std::make_shared<Engine>(1); });
  // Differs from the first name only in letter case, so it must hit the same entry; the serial 2
  // shows which maker ran.
  table.Register(u"ZENTROLIN.report", [] { return std::make_shared<Engine>(2); });
  EXPECT_EQ(std::dynamic_pointer_cast<Engine>(table.Create(u"Zentrolin.Report"))->serial, 2);
}

}  // namespace
}  // namespace qm::posix
