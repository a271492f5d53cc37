#pragma once
// The text of a number as the screen and the failure report show it: a sign
// position (blank or '-'), the digits, one trailing blank.

#include <string>

namespace console {

// Exact for every single-precision value and every 32-bit whole number (both
// are held exactly by a double). Error 6 when the value is not finite.
std::string formatNumber(double value);

}  // namespace console
