#pragma once
// The syntax of typed numbers and their storing in single precision. Pure:
// text that forms no number is simply 0.

#include <cstddef>
#include <string_view>

#include "console/extended_number.hpp"

namespace console {

struct ParsedNumber {
  ExtendedNumber value;
  std::size_t used = 0;  // characters that formed the number
  friend bool operator==(const ParsedNumber&, const ParsedNumber&) = default;
};

// The number syntax: decimal (sign, up to 18 digits, point, E/D exponent)
// and the radix forms &H, &O, &Q, &B and bare &, formed with a 64-bit
// significand.
ParsedNumber parseNumber(std::string_view characters);

// Rounds to single precision; a magnitude too large for it raises error 6.
float storeSingle(ExtendedNumber value);

}  // namespace console
