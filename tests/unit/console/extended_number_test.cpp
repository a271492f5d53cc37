#include "console/extended_number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

#include "console/number_syntax.hpp"
#include "errors/error_number.hpp"
#include "tests/support/extended_number_print.hpp"
#include "tests/support/long_double_reference.hpp"
#include "tests/support/raised.hpp"

namespace {

using console::ExtendedNumber;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The bits of a single, so that the sign of a zero counts too.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// What storing a value gives: the single's bits, or error 6.
struct Stored {
  std::uint32_t bits = 0;
  bool overflow = false;
  friend bool operator==(const Stored&, const Stored&) = default;
};

Stored storedSingle(ExtendedNumber value) {
  Stored stored;
  const auto raised =
      testing_support::numberRaisedBy([&] { stored.bits = bitsOf(console::storeSingle(value)); });
  if (raised) {
    EXPECT_EQ(raised, errors::ErrorNumber::kOverflow);
    stored.overflow = true;
  }
  return stored;
}

// Typed numbers and the value each gives, the same on every machine.
struct DecimalCase {
  const char* name;
  const char* text;
  ExtendedNumber value;
};

const DecimalCase kDecimalCases[] = {
    {"a tie at 64 bits goes down to the even", "13e26", {false, 0x866A'B6A6'C514'D6B2, 27}},
    {"a tie at 64 bits goes up to the even", "15e26", {false, 0x9B18'AB5D'F718'0B6C, 27}},
    {"an 18-digit tie, down", "161491569274840013e3", {false, 0x8C12'54EA'2EF3'9D8C, 4}},
    {"an 18-digit tie, up", "268103870787921623e3", {false, 0xE88B'04A0'1A54'BB7E, 4}},
    {"rounding up carries into 2^-64", "542101086242752217e-37", {false, kTopBit, -127}},
    {"just below it, nearly all ones",
     "542101086242752216e-37",
     {false, 0xFFFF'FFFF'FFFF'FFDE, -128}},
    {"the largest typed number", "999999999999999999e288", {false, 0xB647'2E51'1C81'4711, 953}},
    {"10^306", "1e306", {false, 0xB647'2E51'1C81'471E, 953}},
    {"the smallest typed number",
     ".000000000000000001e-288",
     {false, 0xB3C4'F1BA'87BC'8697, -1080}},
    {"18 digits at the lowest scale",
     "999999999999999999e-306",
     {false, 0x9BEC'CE62'836A'C56C, -1020}},
    {"a repeating binary fraction", "0.1", {false, 0xCCCC'CCCC'CCCC'CCCD, -67}},
    {"negative", "-0.1", {true, 0xCCCC'CCCC'CCCC'CCCD, -67}},
    {"zero with a scale", "0e-306", {false, 0, 0}},
    {"negative zero with a scale", "-000e306", {true, 0, 0}},
};

TEST(ExtendedNumber, DecimalsRoundOnceTo64Bits) {
  for (const auto& c : kDecimalCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::parseNumber(c.text).value, c.value);
  }
}

// Typed numbers and what storing each in single precision gives: rounded
// twice, to 64 bits and then to 24, as the arithmetic of the program is.
struct TypedSingleCase {
  const char* name;
  const char* text;
  float stored;
  bool overflow;
};

const TypedSingleCase kTypedSingleCases[] = {
    {"a tie at 24 bits goes down to the even", "16777217", 0x1p24f, false},
    {"a tie at 24 bits goes up to the even", "16777219", 0x1.000004p24f, false},
    {"a negative tie", "-16777217", -0x1p24f, false},
    {"an 18-digit tie", "18014399583223808", 0x1p54f, false},
    {"just above a tie, above it still at 64 bits", "2.50000011920928956", 0x1.400002p1f, false},
    // The nearest 64-bit values of these two are ties at 24 bits, which go to
    // the even neighbour: one rounding alone would go the other way.
    {"64 bits round onto a tie from above", "290661549661308527e-20", 0x1.7cf9d4p-9f, false},
    {"64 bits round onto a tie from below", "865551825449106895e-35", 0x1.3f551p-57f, false},
    {"onto a subnormal tie from above", "937995070401426238e-56", 0x1.988df0p-127f, false},
    {"onto a subnormal tie from below", "839287466444539691e-56", 0x1.6d8fb0p-127f, false},
    {"the smallest subnormal", "1.40129846432481707e-45", 0x1p-149f, false},
    {"below half of it: zero", "700649232162408535e-63", 0, false},
    {"above half of it", "700649232162408536e-63", 0x1p-149f, false},
    {"below the tie with the smallest normal", "117549428075736429e-55", 0x1.fffffcp-127f, false},
    {"above it: the smallest normal", "117549428075736430e-55", FLT_MIN, false},
    {"the smallest typed number becomes zero", "1e-306", 0, false},
    {"negative zero from a tiny negative number", "-1e-306", -0.0f, false},
    {"the largest single", "340282346638528860e21", FLT_MAX, false},
    {"below the boundary", "340282356779733661e21", FLT_MAX, false},
    {"above the boundary", "340282356779733662e21", 0, true},
    {"negative, above the boundary", "-340282356779733662e21", 0, true},
    {"10^306", "1e306", 0, true},
};

TEST(ExtendedNumber, TypedNumbersStoredInSinglePrecision) {
  for (const auto& c : kTypedSingleCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storedSingle(console::parseNumber(c.text).value),
              (Stored{c.overflow ? 0 : bitsOf(c.stored), c.overflow}));
  }
}

// Values at the edges of single precision that no typed number reaches.
struct RoundingCase {
  const char* name;
  ExtendedNumber value;
  float nearest;
};

const RoundingCase kRoundingCases[] = {
    {"zero", {false, 0, 0}, 0.0f},
    {"negative zero", {true, 0, 0}, -0.0f},
    {"half the smallest subnormal: zero, the even", {false, kTopBit, -213}, 0.0f},
    {"its negative: negative zero", {true, kTopBit, -213}, -0.0f},
    {"a little more than half", {false, kTopBit + 1, -213}, 0x1p-149f},
    {"a little less than half", {false, ~std::uint64_t{0}, -214}, 0.0f},
    {"far below", {false, kTopBit, -100'000}, 0.0f},
    {"three halves of the smallest: two, the even",
     {false, 0xC000'0000'0000'0000, -212},
     0x1p-148f},
    {"the largest subnormal's tie: the smallest normal",
     {false, 0xFFFF'FF00'0000'0000, -190},
     FLT_MIN},
    {"a tie carrying into the next power of two", {false, 0xFFFF'FF80'0000'0000, 0}, 0x1p64f},
    {"just below the largest single's tie", {false, 0xFFFF'FF7F'FFFF'FFFF, 64}, FLT_MAX},
    {"the largest single's tie: infinity", {false, 0xFFFF'FF80'0000'0000, 64}, kInfinity},
    {"2^128", {false, kTopBit, 65}, kInfinity},
    {"far above", {false, kTopBit, 100'000}, kInfinity},
    {"far above, negative", {true, kTopBit, 100'000}, -kInfinity},
};

TEST(ExtendedNumber, NearestSingleAtTheEdges) {
  for (const auto& c : kRoundingCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitsOf(console::nearestSingle(c.value)), bitsOf(c.nearest));
  }
}

TEST(ExtendedNumber, IntegersExactly) {
  struct Case {
    std::int64_t integer;
    ExtendedNumber value;
  };
  const Case cases[] = {
      {0, {false, 0, 0}},
      {1, {false, kTopBit, -63}},
      {-1, {true, kTopBit, -63}},
      {65535, {false, 0xFFFF'0000'0000'0000, -48}},
      {-32768, {true, kTopBit, -48}},
      {std::numeric_limits<std::int64_t>::max(), {false, 0xFFFF'FFFF'FFFF'FFFE, -1}},
      {std::numeric_limits<std::int64_t>::min(), {true, kTopBit, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.integer);
    EXPECT_EQ(console::extendedFromInteger(c.integer), c.value);
  }
}

// Where long double is the x86 80-bit format, strtold rounds a decimal once
// to a 64-bit significand and a cast rounds that to single precision, as the
// program did before it had a conversion of its own: the conversions must
// give the same bits for every typed number.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384

using testing_support::fromLongDouble;
using testing_support::toLongDouble;

Stored storedByCast(long double value) {
  if (testing_support::castOverflows(value)) return {0, true};
  return {bitsOf(static_cast<float>(value)), false};
}

testing::AssertionResult sameAsLongDouble(const std::string& text) {
  const long double reference = std::strtold(text.c_str(), nullptr);
  const ExtendedNumber value = console::parseNumber(text).value;
  if (value != fromLongDouble(reference)) {
    return testing::AssertionFailure()
           << text << " gives " << testing::PrintToString(value) << ", strtold "
           << testing::PrintToString(fromLongDouble(reference));
  }
  if (storedSingle(value) != storedByCast(reference)) {
    return testing::AssertionFailure() << text << " is stored otherwise than by a cast";
  }
  return testing::AssertionSuccess();
}

TEST(ExtendedNumberAgainstLongDouble, TheHardCases) {
  for (const auto& c : kDecimalCases) EXPECT_TRUE(sameAsLongDouble(c.text));
  for (const auto& c : kTypedSingleCases) EXPECT_TRUE(sameAsLongDouble(c.text));
  for (const auto& c : kRoundingCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitsOf(console::nearestSingle(c.value)),
              bitsOf(static_cast<float>(toLongDouble(c.value))));
  }
}

// Texts of numbers drawn from a fixed seed: any decimal, decimals next to a
// tie between two singles, and exact ties at 64 bits with their neighbours.
class NumberTexts {
 public:
  // Any decimal of the syntax: up to 18 digits, a point anywhere, an
  // exponent mostly in the range of single precision.
  std::string anyDecimal() {
    std::string text = pick({"", "-", "+"});
    const int digits = between(1, 18);
    const int point = between(0, digits + 1);  // digits + 1: no point
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + between(0, 9));
    }
    if (point == digits) text += '.';
    const int fractionDigits = point <= digits ? digits - point : 0;
    if (between(0, 9) != 0) {
      const int scale = between(0, 3) != 0 ? between(-65, 45) : between(-306, 306);
      text += 'e' + std::to_string(scale + fractionDigits);
    }
    return text;
  }

  // The decimal of 15 to 18 digits nearest to a tie between two
  // neighbouring singles: about one in six is the tie at 64 bits. A quarter
  // of them lie among the subnormals or the largest singles.
  std::string nearSingleTie() {
    const bool edge = between(0, 3) == 0;
    const auto field = static_cast<std::uint32_t>(
        edge ? (between(0, 1) != 0 ? between(0, 1) : between(253, 254)) : between(0, 254));
    const auto fraction = static_cast<std::uint32_t>(between(0, 0x7F'FFFF));
    const std::uint32_t significand = field == 0 ? fraction : fraction | 0x80'0000;
    const int exponent = field == 0 ? -149 : static_cast<int>(field) - 150;
    const long double tie = std::ldexp(2.0L * significand + 1, exponent - 1);
    char text[40];
    std::snprintf(text, sizeof text, "%s%.*Le", between(0, 1) ? "-" : "", between(14, 17), tie);
    return text;
  }

  // A tie at 64 bits or a neighbour: odd * 5^scale of 65 bits, times 2^scale
  // (and a power of two more) so that it has at most 18 digits.
  std::string near64BitTie() {
    const int scale = between(2, 27);
    std::uint64_t power = 1;
    for (int i = 0; i < scale; ++i) power *= 5;
    const std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max() / power + 1;
    const std::uint64_t highest = std::min(2 * lowest - 1, kLargestMantissa - 2);
    std::uint64_t mantissa =
        std::uniform_int_distribution<std::uint64_t>(lowest, highest)(random_) | 1;
    while (mantissa <= kLargestMantissa / 2 && between(0, 1) != 0) mantissa *= 2;
    mantissa = mantissa - 1 + static_cast<std::uint64_t>(between(0, 2));
    return std::to_string(mantissa) + 'e' + std::to_string(scale);
  }

 private:
  static constexpr std::uint64_t kLargestMantissa = 999'999'999'999'999'999;

  int between(int lowest, int highest) {
    return std::uniform_int_distribution<int>(lowest, highest)(random_);
  }
  const char* pick(std::initializer_list<const char*> choices) {
    return choices.begin()[between(0, static_cast<int>(choices.size()) - 1)];
  }

  std::mt19937_64 random_{22};
};

TEST(ExtendedNumberAgainstLongDouble, ASeededSweep) {
  NumberTexts numbers;
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(sameAsLongDouble(numbers.anyDecimal()));
    ASSERT_TRUE(sameAsLongDouble(numbers.nearSingleTie()));
    ASSERT_TRUE(sameAsLongDouble(numbers.near64BitTie()));
  }
}

#endif

}  // namespace
