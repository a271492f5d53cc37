#pragma once
// Text kept in place, up to a fixed capacity: what a raised error carries
// and what the way out composes (the report, the line on standard error).
// From the raise of a failure to the exit nothing may need the heap, since
// running short of memory is one of the failures.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace errors {

template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText() = default;
  // Implicit, as from a string: what does not fit is cut off.
  constexpr FixedText(std::string_view text) { append(text); }
  constexpr FixedText(const char* text) : FixedText(std::string_view(text)) {}

  // Appends what fits of `text`; the rest is cut off.
  constexpr FixedText& append(std::string_view text) {
    const std::size_t taken = std::min(text.size(), Capacity - size_);
    std::copy_n(text.data(), taken, chars_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += taken;
    return *this;
  }
  constexpr FixedText& append(char c) { return append(std::string_view(&c, 1)); }
  constexpr void clear() { size_ = 0; }
  // A whole number in decimal.
  FixedText& appendNumber(long long value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }

  constexpr std::string_view view() const { return {chars_.data(), size_}; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return Capacity; }

  friend constexpr bool operator==(const FixedText& text, std::string_view other) {
    return text.view() == other;
  }

 private:
  std::array<char, Capacity> chars_{};
  std::size_t size_ = 0;
};

}  // namespace errors
