#include "reportengine/pdf/pdf_syntax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>

namespace qm::reportengine::pdf {
namespace {

std::string Number(double value) {
  std::string out;
  AppendNumber(&out, value);
  return out;
}

// A number through the general conversion: rounded to hundredths, printed
// with two decimals, trailing zeros dropped.
std::string ByConversion(double value) {
  const double hundredths = std::round(value * 100.0);
  if (hundredths == 0) return "0";
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, hundredths / 100.0,
                                    std::chars_format::fixed, 2);
  while (end > buffer && end[-1] == '0') --end;
  if (end > buffer && end[-1] == '.') --end;
  return std::string(buffer, end);
}

TEST(PdfSyntax, NumbersHaveAtMostTwoDecimalsAndNoExponent) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},           {12.5, "12.5"},       {-3, "-3"},
      {0.01, "0.01"},     {0.004, "0"},         {-0.004, "0"},
      {-0.05, "-0.05"},   {797.01, "797.01"},   {103.77, "103.77"},
      {595.28, "595.28"}, {841.89, "841.89"},   {0.995, "1"},
      {2.675, "2.68"},    {-1234.5, "-1234.5"}, {1e20, "100000000000000000000"},
      {NAN, "0"},         {INFINITY, "0"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(Number(value), expected) << value;
}

// Coordinates of any page read as the general conversion prints them.
TEST(PdfSyntax, NumbersAgreeWithTheGeneralConversion) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> page(-2000, 2000);
  for (int i = 0; i < 200000; ++i) {
    const double value = i < 100000 ? page(random) : (i - 150000) / 100.0;
    ASSERT_EQ(Number(value), ByConversion(value)) << value;
  }
}

// Numbers written into room made for them never go beyond the room their
// value is given, from a page's coordinates to the largest values.
TEST(PdfSyntax, NumbersWrittenInPlaceStayInTheirRoom) {
  const double values[] = {
      0,    -0.004, 12.5,    -1234.56, 9999999999999.99, 1e13, -9.99999999999e12, -1e15,
      1e20, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN,          NAN,  INFINITY};
  for (double value : values) {
    char room[kLongNumberRoom];
    const char* end = PutNumber(room, value);
    EXPECT_LE(static_cast<size_t>(end - room), NumberRoom(value)) << value;
  }
  const int64_t integers[] = {0, -1, 42, INT64_MAX, INT64_MIN};
  for (int64_t value : integers) {
    char room[kIntegerRoom];
    EXPECT_EQ(std::string(room, PutInteger(room, value)), std::to_string(value));
  }
}

// Numbers written again and again, among others that share their slots,
// read as each was first written, and the ones beyond a page as ever.
TEST(PdfSyntax, RecentNumbersReadAsWrittenFirst) {
  RecentNumbers recent;
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> pick(0, 299);
  std::vector<double> values;
  for (int i = 0; i < 290; ++i) values.push_back(36 + i * 0.35);
  for (double value : {0.0, -0.0, -0.004, 0.004, 1e13, -3e14, 1e300, double{NAN}}) {
    values.push_back(value);
  }
  for (int i = 0; i < 20000; ++i) {
    const double value = values[static_cast<size_t>(pick(random)) % values.size()];
    char room[kLongNumberRoom];
    ASSERT_EQ(std::string(room, recent.Put(room, value)), Number(value)) << value;
  }
}

TEST(PdfSyntax, PaperSizesHaveAThousandthOfAPoint) {
  const std::pair<double, const char*> cases[] = {
      {210 * 72 / 25.4, "595.276"},
      {297 * 72 / 25.4, "841.89"},
      {612, "612"},
      {792, "792"},
      {0.0004, "0"},
      {NAN, "0"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    AppendPaperSize(&out, value);
    EXPECT_EQ(out, expected) << value;
  }
}

}  // namespace
}  // namespace qm::reportengine::pdf
