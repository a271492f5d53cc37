#include "console/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "errors/error_number.hpp"

namespace console {
namespace {

constexpr int kSignificantDigits = 16;

// The 16 significant digits of a positive value, correctly rounded from its
// exact binary value (ties to even), and the decimal exponent of the rounded
// result as the conversion reports it.
struct RoundedDigits {
  std::array<char, kSignificantDigits> digits{};
  int exponent = 0;
};

// Reads "d.ddddddddddddddde[+-]xx" as written in scientific form.
int exponentOf(std::string_view scientific) {
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  const char* first = scientific.data() + e + 1;
  if (*first == '+') ++first;  // from_chars takes '-' but not '+'
  std::from_chars(first, scientific.data() + scientific.size(), exponent);
  return exponent;
}

RoundedDigits roundTo16Digits(double magnitude) {
  std::array<char, 40> buffer{};
  // The C library's conversion works on the exact binary value and rounds
  // ties to even, as std::to_chars does; unlike libstdc++'s to_chars it does
  // not need the maths library for the rounding mode, which would cost the
  // program a shared library and a seventh of its memory. The program never
  // changes its locale, so the point is always '.'.
  const int length =
      std::snprintf(buffer.data(), buffer.size(), "%.*e", kSignificantDigits - 1, magnitude);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
  RoundedDigits rounded;
  rounded.digits[0] = text[0];
  for (int i = 1; i < kSignificantDigits; ++i) {
    rounded.digits[static_cast<std::size_t>(i)] = text[static_cast<std::size_t>(i) + 1];
  }
  rounded.exponent = exponentOf(text);
  return rounded;
}

void appendThreeDigits(NumberText& text, int value) {
  text.append(static_cast<char>('0' + value / 100));
  text.append(static_cast<char>('0' + value / 10 % 10));
  text.append(static_cast<char>('0' + value % 10));
}

// The digits after the point without the zeros at their end; the point goes
// too when none is left.
void appendFraction(NumberText& text, std::string_view digits) {
  const std::size_t last = digits.find_last_not_of('0');
  if (last == std::string_view::npos) return;
  text.append('.');
  text.append(digits.substr(0, last + 1));
}

// A whole number below 10^16 shows all its digits and no point: its 16
// significant digits are its own, with zeros after the point. Such numbers
// (zero, and the failure report's among them) need no conversion of a
// fraction.
constexpr double kWholeDigitsBelow = 1e16;

void appendDigits(NumberText& text, double magnitude) {
  if (magnitude < kWholeDigitsBelow && std::trunc(magnitude) == magnitude) {
    text.appendNumber(static_cast<long long>(magnitude));
    return;
  }
  const RoundedDigits rounded = roundTo16Digits(magnitude);
  const std::string_view digits(rounded.digits.data(), rounded.digits.size());

  // The form goes by the exponent before rounding, while the exponent form
  // shows the rounded one, one higher after a carry into the next power of
  // ten (the double nearest 1e24 is just below it). For a double the two pick
  // the same form: 10^0 to 10^16 are doubles with no other double within half
  // a unit of the 16th digit below them, and the double next below 0.1 lies
  // 8.3e-18 below it, outside that half unit (5e-18).
  const int exponent = rounded.exponent;

  if (exponent >= -1 && exponent <= 15) {
    const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;  // 0 to 16
    text.append(digits.substr(0, wholeDigits));
    appendFraction(text, digits.substr(wholeDigits));
    return;
  }

  text.append(digits[0]);
  appendFraction(text, digits.substr(1));
  text.append('E');
  text.append(exponent < 0 ? '-' : '+');
  appendThreeDigits(text, std::abs(exponent));
}

}  // namespace

NumberText formatNumber(double value) {
  if (!std::isfinite(value)) {
    errors::raiseError(errors::ErrorNumber::kOverflow, errors::Reason::kTooLargeToStore);
  }
  NumberText text(value < 0 ? "-" : " ");  // negative zero has a blank
  appendDigits(text, std::fabs(value));
  text.append(' ');
  return text;
}

}  // namespace console
