#include "config/record.hpp"

#include <algorithm>
#include <cstdint>

#include "errors/error_number.hpp"

namespace config {
namespace {

// Far outside the 16-bit range, and well inside a 64-bit integer's.
constexpr double kBeyondAnyTroopNumber = 1e6;

// Nearest integer, a value halfway between two going to the even one;
// worked out by hand so that no rounding mode of the moment can change it
// (and without the maths library, which would cost the program a shared
// library at start). `value` must lie within +-kBeyondAnyTroopNumber.
double roundHalfToEven(double value) {
  auto below = static_cast<std::int64_t>(value);  // toward zero
  if (static_cast<double>(below) > value) --below;
  const double fraction = value - static_cast<double>(below);  // exact for a float's value
  if (fraction < 0.5) return static_cast<double>(below);
  if (fraction > 0.5) return static_cast<double>(below + 1);
  return static_cast<double>(below % 2 == 0 ? below : below + 1);
}

[[noreturn]] void tooLarge() {
  errors::raiseError(errors::ErrorNumber::kOverflow, errors::Reason::kTooLargeToStore);
}

}  // namespace

std::int16_t ConfigRecord::troopNumber() const {
  const int low = std::to_integer<int>(bytes_[kTroopNumberOffset]);
  const int high = std::to_integer<int>(bytes_[kTroopNumberOffset + 1]);
  const int value = low + 256 * high - (high >= 128 ? 65536 : 0);
  return static_cast<std::int16_t>(value);
}

void ConfigRecord::setTroopNumber(float value) {
  if (!(value > -kBeyondAnyTroopNumber && value < kBeyondAnyTroopNumber)) {
    tooLarge();  // NaN and the infinities too
  }
  const double rounded = roundHalfToEven(static_cast<double>(value));
  if (rounded < -32768.0 || rounded > 32767.0) tooLarge();
  const auto bits = static_cast<std::uint16_t>(static_cast<std::int32_t>(rounded));
  bytes_[kTroopNumberOffset] = static_cast<std::byte>(bits & 0xFFU);
  bytes_[kTroopNumberOffset + 1] = static_cast<std::byte>(bits >> 8U);
}

void ConfigRecord::setTextField(std::span<std::byte, kPathWidth> field, std::string_view text) {
  const std::size_t count = std::min(text.size(), field.size());
  const auto kept = text.substr(0, count);
  std::transform(kept.begin(), kept.end(), field.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), std::byte{0x20});
}

}  // namespace config
