#pragma once
// The syntax of typed numbers and their storing in single precision. Pure:
// text that forms no number is simply 0.

#include <cstddef>
#include <string_view>

namespace console {

struct ParsedNumber {
  long double value = 0;
  std::size_t used = 0;  // characters that formed the number
  friend bool operator==(const ParsedNumber&, const ParsedNumber&) = default;
};

// The number syntax: decimal (sign, up to 18 digits, point, E/D exponent)
// and the radix forms &H, &O, &Q, &B and bare &.
ParsedNumber parseNumber(std::string_view characters);

// Rounds to single precision; a magnitude too large for it raises error 6.
float storeSingle(long double value);

}  // namespace console
