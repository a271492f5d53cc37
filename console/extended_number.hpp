#pragma once
// A binary floating-point number with a 64-bit significand, the precision in
// which a typed number is formed before it is stored in single precision,
// and its two roundings: from a decimal number, and to single precision.
// Both round to nearest, ties to even, in integer arithmetic alone, so that
// every machine gives the same bits whatever its own floating-point types.

#include <cstdint>

namespace console {

// (-1)^negative x significand x 2^exponent. Normalised: the significand's
// top bit is set, or the significand and the exponent are both 0 (a zero
// that keeps its sign). There is no infinity and no NaN.
struct ExtendedNumber {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
  // The same number and sign: negative zero differs from zero here.
  friend bool operator==(const ExtendedNumber&, const ExtendedNumber&) = default;
};

// The decimal scales that extendedFromDecimal takes.
inline constexpr int kLowestDecimalScale = -342;
inline constexpr int kHighestDecimalScale = 306;

// The integer, exactly.
ExtendedNumber extendedFromInteger(std::int64_t value);

// mantissa x 10^scale with the sign, rounded once to 64 bits; scale from
// kLowestDecimalScale to kHighestDecimalScale.
ExtendedNumber extendedFromDecimal(bool negative, std::uint64_t mantissa, int scale);

// The nearest single-precision value: subnormal or zero when the magnitude
// is too small, infinity from 2^128 - 2^103 on (where the nearest would be
// 2^128), the sign kept.
float nearestSingle(ExtendedNumber value);

}  // namespace console
