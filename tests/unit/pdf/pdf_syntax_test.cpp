#include "reportengine/pdf/pdf_syntax.h"

#include <gtest/gtest.h>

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
