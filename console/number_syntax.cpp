#include "console/number_syntax.hpp"

#include <cmath>
#include <cstdint>

#include "errors/error_number.hpp"

namespace console {
namespace {

constexpr std::size_t kMaxMantissaDigits = 18;
constexpr int kMaxExponentDigitsValue = 324;
constexpr int kMaxDecimalScale = 306;
// The scales the syntax lets through, -306 to 306 with an exponent and -18
// to 0 without one, are all the conversion's.
static_assert(kMaxDecimalScale <= kHighestDecimalScale &&
              -kMaxDecimalScale >= kLowestDecimalScale &&
              -static_cast<int>(kMaxMantissaDigits) >= kLowestDecimalScale);
constexpr std::uint32_t kMaxRadixValue = 65535;

constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of c as a digit of `base`, or -1.
int digitValue(char c, int base) {
  int value = -1;
  if (isDecimalDigit(c)) {
    value = c - '0';
  } else if (upper(c) >= 'A' && upper(c) <= 'F') {
    value = upper(c) - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Every way of not forming a number gives 0 with nothing used, so the read
// position stays at the item's first character.
constexpr ParsedNumber kNoNumber{};

ParsedNumber parseRadix(std::string_view s) {
  std::size_t i = 1;  // past the '&'
  int base = 8;       // a bare '&' is octal, and the next character a digit
  if (i < s.size()) {
    switch (upper(s[i])) {
      case 'H':
        base = 16;
        ++i;
        break;
      case 'O':
      case 'Q':
        base = 8;
        ++i;
        break;
      case 'B':
        base = 2;
        ++i;
        break;
      default:
        break;
    }
  }
  std::uint32_t value = 0;
  const std::size_t firstDigit = i;
  for (; i < s.size(); ++i) {
    const int digit = digitValue(s[i], base);
    if (digit < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > kMaxRadixValue) return kNoNumber;
  }
  if (i == firstDigit) return kNoNumber;
  // The 16 bits read as two's complement.
  const std::int64_t signedValue = value >= 0x8000 ? std::int64_t{value} - 0x10000 : value;
  return {extendedFromInteger(signedValue), i};
}

ParsedNumber parseDecimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  // The mantissa digits, point left out: 18 digits fit in 64 bits.
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  int fractionDigits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (isDecimalDigit(s[i])) {
      if (digits < kMaxMantissaDigits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[i] - '0');
      }
      ++digits;
      if (point) ++fractionDigits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || digits > kMaxMantissaDigits) return kNoNumber;

  int exponent = 0;
  const bool hasExponent = i < s.size() && (upper(s[i]) == 'E' || upper(s[i]) == 'D');
  if (hasExponent) {
    ++i;
    bool exponentNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exponentNegative = s[i] == '-';
      ++i;
    }
    const std::size_t firstDigit = i;
    for (; i < s.size() && isDecimalDigit(s[i]); ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > kMaxExponentDigitsValue) return kNoNumber;
    }
    if (i == firstDigit) return kNoNumber;
    if (exponentNegative) exponent = -exponent;
  }
  const int scale = exponent - fractionDigits;
  if (hasExponent && (scale < -kMaxDecimalScale || scale > kMaxDecimalScale)) return kNoNumber;
  return {extendedFromDecimal(negative, mantissa, scale), i};
}

}  // namespace

ParsedNumber parseNumber(std::string_view characters) {
  if (characters.empty()) return kNoNumber;
  // A sign before '&' leaves the decimal form without digits, so it forms
  // no number there.
  return characters[0] == '&' ? parseRadix(characters) : parseDecimal(characters);
}

float storeSingle(ExtendedNumber value) {
  // Infinity is what a magnitude of 2^128 - 2^103 or more rounds to, since
  // the largest single, 2^128 - 2^104, is no longer the nearest.
  const float stored = nearestSingle(value);
  if (std::isinf(stored)) {
    errors::raiseError(errors::ErrorNumber::kOverflow, errors::Reason::kTooLargeToStore);
  }
  return stored;
}

}  // namespace console
