/*
 * Checks the text a double is shown as: a blank or a minus, up to 16 significant digits and a
 * closing blank. The value is rounded to those digits from its exact binary value, with ties going
 * to the even digit, and trailing zeros of the fraction are dropped. The size then chooses between
 * plain digits and an exponent form. Infinities and NaN have no text and raise the overflow error
 * instead.
 */
#include "console/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "errors/error_number.hpp"
#include "tests/support/raised.hpp"

namespace {

using console::formatNumber;

struct NumberCase {
  const char* name;
  double value;
  const char* text;
};

// Floats are widened to double exactly, as the callers do.
double nextBelow(float value) { return std::nextafter(value, 0.0f); }

// Plain digits serve from 0.1 up to below 10^16, the exponent form elsewhere, however short the
// number: 0.03125 becomes 3.125E-002. Ties show the rule for even digits: 1.0000152587890625 has
// 17 digits and ends in 062 after rounding. A carry can raise the exponent, as for 1e24, whose
// double lies just below 10^24.
TEST(FormatNumber, Examples) {
  const NumberCase cases[] = {
      {"zero", 0.0, " 0 "},
      {"negative zero has a blank sign", -0.0, " 0 "},
      {"seven", 7.0, " 7 "},
      {"minus five", -5.0, "-5 "},
      {"zeros before the point stay", 100.0, " 100 "},
      {"largest int16", 32767.0, " 32767 "},
      {"smallest int16", -32768.0, "-32768 "},
      {"65535", 65535.0, " 65535 "},
      {"largest int32", 2147483647.0, " 2147483647 "},
      {"smallest int32", -2147483648.0, "-2147483648 "},
      {"no 0 before the point", 0.5, " .5 "},
      {"negative fraction", -0.25, "-.25 "},
      {"trailing zeros of the fraction dropped", 12.5, " 12.5 "},
      {"float nearest 0.1 shows its exact value", double{0.1f}, " .1000000014901161 "},
      {"tie goes to even digit 2", 1.0000152587890625, " 1.000015258789062 "},
      {"tie goes to even digit 8", -1.0000457763671875, "-1.000045776367188 "},
      {"exponent has three digits", 0.03125, " 3.125E-002 "},
      {"float next below 0.1 is exponent form", nextBelow(0.1f), " 9.999999403953552E-002 "},
      {"10^15 fixed, no point", 1e15, " 1000000000000000 "},
      {"float next below 10^16 fixed", nextBelow(1e16f), " 9999999198822400 "},
      {"float nearest 10^16 lies above it", double{1e16f}, " 1.000000027256422E+016 "},
      {"float nearest 10^20", double{1e20f}, " 1.000000020040877E+020 "},
      {"largest float", double{std::numeric_limits<float>::max()}, " 3.402823466385289E+038 "},
      {"smallest subnormal float", double{std::numeric_limits<float>::denorm_min()},
       " 1.401298464324817E-045 "},
      {"largest float below 1", nextBelow(1.0f), " .9999999403953552 "},
      {"16th digit rounded down", 2.0 / 3.0, " .6666666666666666 "},
      {"16th digit rounded up through the zeros", 0.7, " .7 "},
      // Doubles beyond the float range: the rule holds for them as well.
      {"tie at p=15 goes down to even", 1000000000000000.5, " 1000000000000000 "},
      {"tie at p=15 goes up to even", 1000000000000001.5, " 1000000000000002 "},
      {"16 digits at p=14", 999999999999999.5, " 999999999999999.5 "},
      {"exactly 10^16", 1e16, " 1E+016 "},
      {"double next below 10^16", 9999999999999998.0, " 9999999999999998 "},
      {"double nearest 0.1", 0.1, " .1 "},
      {"double next below 0.1", std::nextafter(0.1, 0.0), " 9.999999999999999E-002 "},
      {"exact digits, not the shortest form", 1e23, " 9.999999999999999E+022 "},
      {"rounding carries to 10^24", 1e24, " 1E+024 "},
      {"rounding carries to 10^-6", 1e-6, " 1E-006 "},
      {"exponent of three digits", 1e300, " 1E+300 "},
      {"smallest subnormal double", std::numeric_limits<double>::denorm_min(),
       " 4.940656458412465E-324 "},
      {"largest double", std::numeric_limits<double>::max(), " 1.797693134862316E+308 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is compared within the expression that makes the result, while that temporary
    // object still exists.
    EXPECT_EQ(formatNumber(c.value).view(), c.text);
  }
}

TEST(FormatNumber, NotFiniteIsOverflow) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // The result is dropped, as only the error matters here.
  for (double value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(testing_support::numberRaisedBy([&] { formatNumber(value); }),
              errors::ErrorNumber::kOverflow);
  }
}

// Every whole number a double holds exactly keeps all its digits and no point.
TEST(FormatNumber, WholeNumbersShowAllDigits) {
  // Up to 2^53, about 9.007 * 10^15, a whole number has at most 16 digits, so none is lost to
  // rounding.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
  // Runs through 1, 10, 73, 514 and so on, covering many lengths in few steps. The last product
  // stays below 2^56, far from overflowing.
  for (std::int64_t value = 1; value <= kExactLimit; value = value * 7 + 3) {
    SCOPED_TRACE(value);
    // A positive number has a blank in place of its sign; for the negative one below, to_string
    // brings the minus itself.
    EXPECT_EQ(formatNumber(static_cast<double>(value)).view(), " " + std::to_string(value) + " ");
    EXPECT_EQ(formatNumber(static_cast<double>(-value)).view(), std::to_string(-value) + " ");
  }
}

}  // namespace
