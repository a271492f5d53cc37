#include "console/extended_number.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstddef>

namespace console {
namespace {

constexpr int kLimbBits = 32;
// The largest operands: a 64-bit mantissa times 10^306 (below 2^1081) and
// 10^342 (below 2^1137), which the division doubles once more (2^1138).
constexpr std::size_t kLimbs = 36;
static_assert(kLimbs * kLimbBits >= 1138);

// An unsigned integer of up to kLimbs x 32 bits, least significant limb
// first: enough for a decimal number of the typed range, exactly.
class WideInteger {
 public:
  explicit WideInteger(std::uint64_t value)
      : limbs_{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> kLimbBits)} {}

  void multiplyByPowerOfTen(int power) {
    constexpr std::array<std::uint32_t, 10> kPowers{
        1, 10, 100, 1000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};
    for (; power >= 9; power -= 9) multiply(kPowers[9]);
    multiply(kPowers[static_cast<std::size_t>(power)]);
  }

  void shiftLeft(int bits) {
    const auto whole = static_cast<std::size_t>(bits / kLimbBits);
    const int part = bits % kLimbBits;
    for (std::size_t i = kLimbs; i-- > 0;) {
      const std::uint32_t high = i >= whole ? limbs_[i - whole] : 0;
      const std::uint32_t low = i >= whole + 1 ? limbs_[i - whole - 1] : 0;
      limbs_[i] = part == 0 ? high : (high << part) | (low >> (kLimbBits - part));
    }
  }

  // Only ever of a smaller or equal number.
  void subtract(const WideInteger& other) {
    std::uint32_t borrow = 0;
    for (std::size_t i = 0; i < kLimbs; ++i) {
      const std::uint64_t difference = std::uint64_t{limbs_[i]} - other.limbs_[i] - borrow;
      limbs_[i] = static_cast<std::uint32_t>(difference);
      borrow = static_cast<std::uint32_t>(difference >> 63);
    }
  }

  int bitLength() const {
    for (std::size_t i = kLimbs; i-- > 0;) {
      if (limbs_[i] != 0) {
        return static_cast<int>(i) * kLimbBits + static_cast<int>(std::bit_width(limbs_[i]));
      }
    }
    return 0;
  }

  bool isZero() const { return bitLength() == 0; }

  friend std::strong_ordering operator<=>(const WideInteger& a, const WideInteger& b) {
    for (std::size_t i = kLimbs; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }

 private:
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> kLimbBits;
    }
  }

  std::array<std::uint32_t, kLimbs> limbs_{};
};

// value / 2^shift rounded to nearest, ties to even.
std::uint64_t shiftRightRounded(std::uint64_t value, int shift) {
  if (shift > 64) return 0;
  if (shift == 64) return value > (std::uint64_t{1} << 63) ? 1 : 0;
  if (shift == 0) return value;
  const std::uint64_t kept = value >> shift;
  const std::uint64_t rest = value & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

}  // namespace

ExtendedNumber extendedFromInteger(std::int64_t value) {
  if (value == 0) return {};
  // Unsigned negation, so that the lowest int64 has a magnitude too.
  const auto magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  return {value < 0, magnitude << shift, -shift};
}

ExtendedNumber extendedFromDecimal(bool negative, std::uint64_t mantissa, int scale) {
  if (mantissa == 0) return {negative, 0, 0};
  // The value is numerator / denominator, both whole numbers.
  WideInteger numerator(mantissa);
  WideInteger denominator(1);
  if (scale >= 0) {
    numerator.multiplyByPowerOfTen(scale);
  } else {
    denominator.multiplyByPowerOfTen(-scale);
  }
  // Lined up so that 1 <= numerator / denominator < 2; the value is then
  // that quotient x 2^exponent.
  int exponent = numerator.bitLength() - denominator.bitLength();
  if (exponent > 0) {
    denominator.shiftLeft(exponent);
  } else {
    numerator.shiftLeft(-exponent);
  }
  if (numerator < denominator) {
    numerator.shiftLeft(1);
    --exponent;
  }
  // Long division, a bit of the quotient at a time: the 64 bits of the
  // significand, then the first bit beyond it, then whether anything is
  // left, which tells a tie from a value above it.
  std::uint64_t significand = 0;
  for (int bit = 0; bit < 64; ++bit) {
    significand <<= 1;
    if (numerator >= denominator) {
      numerator.subtract(denominator);
      significand |= 1;
    }
    numerator.shiftLeft(1);
  }
  const bool halfOrMore = numerator >= denominator;
  if (halfOrMore) numerator.subtract(denominator);
  const bool roundUp = halfOrMore && (!numerator.isZero() || (significand & 1) != 0);
  if (roundUp && ++significand == 0) {
    // All ones rounded up: the next power of two.
    significand = std::uint64_t{1} << 63;
    ++exponent;
  }
  return {negative, significand, exponent - 63};
}

float nearestSingle(ExtendedNumber value) {
  constexpr int kSignificandBits = 24;
  constexpr int kLowestSubnormalBit = -149;  // 2^-149, the smallest subnormal
  constexpr int kHighestBit = 127;
  constexpr std::uint32_t kInfinity = 0x7F80'0000;
  const std::uint32_t sign = value.negative ? 0x8000'0000 : 0;
  if (value.significand == 0) return std::bit_cast<float>(sign);
  const int topBit = value.exponent + 63;  // the value lies in [2^topBit, 2^(topBit + 1))
  if (topBit > kHighestBit) return std::bit_cast<float>(sign | kInfinity);
  // A normal result keeps 24 bits, a subnormal one those from 2^-149 up.
  const int lowestBit = std::max(topBit - (kSignificandBits - 1), kLowestSubnormalBit);
  const auto kept =
      static_cast<std::uint32_t>(shiftRightRounded(value.significand, lowestBit - value.exponent));
  // The kept bits are added to an exponent field one below the result's:
  // a normal result's leading one (bit 23) brings the field up to it, a
  // subnormal has none and its field stays 0, and a rounding that carries
  // into the next power of two moves the field on once more, from the
  // subnormals to the smallest normal, from the largest single to infinity.
  const auto field = static_cast<std::uint32_t>(lowestBit - kLowestSubnormalBit);
  return std::bit_cast<float>(sign | ((field << (kSignificandBits - 1)) + kept));
}

}  // namespace console
