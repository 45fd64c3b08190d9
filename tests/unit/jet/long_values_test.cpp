// Memos longer than a page lie on pages of their own, one page or a chain of
// them; they come back whole, and a chain that breaks off is a damaged file,
// not a shorter text. The file is jet4-numeric.mdb with its memo pointed at
// pages appended to a copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "doubles/scoped_env.h"
#include "doubles/temp_folder.h"
#include "jet_fixtures.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::OpenJet;
using testing::ReadBytes;
using testing::SelectRows;
using testing::WriteBytes;

constexpr size_t kPageSize = 4096;
// The memo of the only row of table "test": page 28, offset 4066.
constexpr size_t kMemoReference = 28 * kPageSize + 4066;
constexpr uint32_t kSinglePage = 0x40000000;
constexpr size_t kRowStart = 16;

void PutUint32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// A data page holding one row of long-value data from kRowStart to its end.
std::string LongValuePage(std::string_view row) {
  std::string page(kPageSize, '\0');
  page[0] = 0x01;
  page[1] = 0x01;
  page.replace(4, 4, "LVAL");
  page[12] = 1;  // one row
  page[14] = static_cast<char>(kPageSize - row.size());
  page[15] = static_cast<char>((kPageSize - row.size()) >> 8);
  page.replace(kPageSize - row.size(), row.size(), row);
  return page;
}

std::string Ucs2(const Text& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The copy with the memo's stored bytes on appended pages: on one page, or
// in a chain of pages each naming the next; `breakAfter` pages of the chain
// are written, the rest left out.
std::string WithLongMemo(const std::string& stored, bool chain, size_t breakAfter = SIZE_MAX) {
  std::string file = ReadBytes(JetFixture("jet4-numeric.mdb"));
  auto firstPage = static_cast<uint32_t>(file.size() / kPageSize);
  if (!chain) {
    PutUint32(file, kMemoReference, kSinglePage | static_cast<uint32_t>(stored.size()));
    PutUint32(file, kMemoReference + 4, firstPage << 8);
    return file + LongValuePage(stored);
  }
  PutUint32(file, kMemoReference, static_cast<uint32_t>(stored.size()));
  PutUint32(file, kMemoReference + 4, firstPage << 8);
  size_t perPage = kPageSize - kRowStart - 4;
  size_t pages = (stored.size() + perPage - 1) / perPage;
  for (size_t i = 0; i < pages && i < breakAfter; ++i) {
    std::string row(4, '\0');
    if (i + 1 < pages) PutUint32(row, 0, (firstPage + static_cast<uint32_t>(i) + 1) << 8);
    row += stored.substr(i * perPage, perPage);
    file += LongValuePage(row);
  }
  return file;
}

// Text no page holds whole, with letters beyond ASCII and beyond Latin-1.
Text LongText(size_t units) {
  Text text;
  for (int line = 0; text.size() < units; ++line) {
    text += u"Line " + FromUtf8(std::to_string(line)) + u": the caf\u00e9 bill is 5 \u20ac\r\n";
  }
  text.resize(units);
  return text;
}

TEST(LongMemo, ComesBackWholeFromOnePageOrAChain) {
  struct Case {
    const char* name;
    Text text;
    bool chain;
  };
  const Case cases[] = {
      {"one page", LongText(1500), false},
      {"a chain beyond 64 KiB", LongText(70000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    auto file = folder.Path("property.mdb");
    WriteBytes(file, WithLongMemo(Ucs2(c.text), c.chain));
    auto rows = SelectRows(*OpenJet(file), u"select col1, col5 from test", {u"col1", u"col5"});
    ASSERT_EQ(rows.size(), 1u);
    const Text& memo = rows[0][0].StringValue();
    EXPECT_EQ(memo.size(), c.text.size());
    EXPECT_TRUE(memo == c.text);
    EXPECT_EQ(rows[0][1].FloatValue(), 4);
  }
}

TEST(LongMemo, AChainThatBreaksOffIsADamagedFile) {
  test::TempFolder folder;
  auto file = folder.Path("property.mdb");
  WriteBytes(file, WithLongMemo(Ucs2(LongText(70000)), true, 3));
  auto database = OpenJet(file);
  try {
    SelectRows(*database, u"select col1 from test", {u"col1"});
    ADD_FAILURE() << "read a broken memo";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3049);
    EXPECT_NE(error.Description().find(u"col1"), Text::npos) << ToUtf8(error.Description());
  }
}

// A chain whose page names itself, under a reference claiming the longest
// length there is: ended by the file's size, not by memory running out.
TEST(LongMemo, AChainLongerThanTheFileIsADamagedFile) {
  test::TempFolder folder;
  auto file = folder.Path("property.mdb");
  std::string stored = Ucs2(LongText(1000));
  std::string bytes = WithLongMemo(stored, true);
  auto page = static_cast<uint32_t>(bytes.size() / kPageSize - 1);
  PutUint32(bytes, kMemoReference, 0x3fffffff);
  // The chain's one row fills the end of the last page: the page and row of
  // the next, then the stored bytes.
  PutUint32(bytes, bytes.size() - 4 - stored.size(), page << 8);
  WriteBytes(file, bytes);
  auto database = OpenJet(file);
  try {
    SelectRows(*database, u"select col1 from test", {u"col1"});
    ADD_FAILURE() << "read a memo longer than its file";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3049);
    EXPECT_NE(error.Description().find(u"longer than the file"), Text::npos)
        << ToUtf8(error.Description());
  }
}

}  // namespace
}  // namespace qm::dbengine
