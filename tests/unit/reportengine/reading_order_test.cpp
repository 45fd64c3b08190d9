// The order a section's fields are drawn in: as a person reads them.
#include "reportengine/reading_order.h"

#include <gtest/gtest.h>

namespace qm::reportengine {
namespace {

struct Placed {
  const char* name;
  int32_t top;
  int32_t left;
  int32_t height = 240;
  FieldKind kind = FieldKind::Text;
};

std::vector<FieldShape> Fields(const std::vector<Placed>& placed) {
  std::vector<FieldShape> fields;
  for (const Placed& p : placed) {
    FieldDefinition definition;
    definition.name = FromUtf8(p.name);
    definition.top = p.top;
    definition.left = p.left;
    definition.width = 500;
    definition.height = p.height;
    definition.kind = p.kind;
    fields.push_back({std::move(definition), {}});
  }
  return fields;
}

std::string Read(const std::vector<Placed>& placed) {
  const auto fields = Fields(placed);
  const std::vector<size_t> order = ReadingOrder(fields);
  std::string names;
  for (size_t k = 0; k < fields.size(); ++k) {
    names += (k ? " " : "") + ToUtf8(fields[order.empty() ? k : order[k]].definition.name);
  }
  return names;
}

TEST(ReadingOrder, RowsTopToBottomAndEachRowLeftToRight) {
  const struct {
    const char* what;
    std::vector<Placed> fields;
    const char* read;
  } cases[] = {
      {"a row and the rule under it",
       {{"a", 0, 0}, {"b", 0, 900}, {"rule", 270, 0, 0, FieldKind::Line}},
       "a b rule"},
      {"letterhead lines added last line first, each above the one before",
       {{"title", 0, 0}, {"line3", 1200, 0}, {"line2", 960, 0}, {"line1", 720, 0}},
       "title line1 line2 line3"},
      {"a row defined right to left", {{"total", 100, 2000}, {"label", 100, 0}}, "label total"},
      {"a taller text beside a smaller one a little lower reads on its line",
       {{"amount", 60, 3000}, {"heading", 0, 0, 360}},
       "heading amount"},
      {"a field in the lower half of a line starts the next row",
       {{"below", 130, 0}, {"right", 0, 3000}},
       "right below"},
      {"a logo at the top right after the heading beside it",
       {{"logo", 0, 9000, 1000, FieldKind::Image}, {"heading", 0, 885, 440}, {"date", 720, 0}},
       "heading logo date"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.fields), c.read) << c.what;
}

TEST(ReadingOrder, FieldsAlreadyInOrderNeedNoReordering) {
  EXPECT_TRUE(
      ReadingOrder(Fields({{"a", 0, 0}, {"b", 0, 900}, {"c", 20, 1800}, {"d", 300, 0}})).empty());
  EXPECT_TRUE(ReadingOrder({}).empty());
}

}  // namespace
}  // namespace qm::reportengine
