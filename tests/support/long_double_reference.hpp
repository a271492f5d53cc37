#pragma once
// Where long double is the x86 80-bit format, its 64-bit significand holds
// every ExtendedNumber exactly, and strtold and a cast to float round as the
// program's own conversions must: a reference for them. Compiled only there;
// the code that uses it tests the same condition.

#include <cfloat>

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384

#include <cmath>
#include <cstdint>

#include "console/extended_number.hpp"

namespace testing_support {

inline console::ExtendedNumber fromLongDouble(long double value) {
  if (value == 0) return {std::signbit(value), 0, 0};
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  return {std::signbit(value), static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
}

inline long double toLongDouble(console::ExtendedNumber value) {
  const long double magnitude =
      std::ldexp(static_cast<long double>(value.significand), value.exponent);
  return value.negative ? -magnitude : magnitude;
}

// What the program stored before it had conversions of its own: error 6
// from 2^128 - 2^103 on, otherwise the cast.
inline bool castOverflows(long double value) { return !(std::fabs(value) < 0x1p128L - 0x1p103L); }

}  // namespace testing_support

#endif
