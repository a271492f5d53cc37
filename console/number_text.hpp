#pragma once
// The text of a number as the screen and the failure report show it: a sign
// position (blank or '-'), the digits, one trailing blank.

#include <cstddef>

#include "errors/fixed_text.hpp"

namespace console {

// The longest text: the sign position, 22 characters of digits ("1.", 15
// more digits and "E+038"), and the blank.
inline constexpr std::size_t kMaxNumberText = 24;
// Kept in place: the failure report shows numbers on a way out that may not
// need the heap.
using NumberText = errors::FixedText<kMaxNumberText>;

// Exact for every single-precision value and every 32-bit whole number (both
// are held exactly by a double). Error 6 when the value is not finite.
NumberText formatNumber(double value);

}  // namespace console
