#pragma once
// How GoogleTest shows an ExtendedNumber in a failure: its sign, significand
// in hexadecimal and exponent, as the tests write them.

#include <ios>
#include <ostream>

#include "console/extended_number.hpp"

namespace console {

inline void PrintTo(const ExtendedNumber& number, std::ostream* out) {
  const std::ios_base::fmtflags flags = out->flags();
  *out << (number.negative ? "-" : "+") << "0x" << std::hex << std::uppercase << number.significand
       << std::dec << " x 2^" << number.exponent;
  out->flags(flags);
}

}  // namespace console
