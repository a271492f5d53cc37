#pragma once
// Terminal bytes to keys, as a pure state machine: feed() takes one byte and
// yields the keys it completes; onTimeout() settles what is pending (a lone
// Esc, a sequence or a character cut short). The caller owns the clock: it
// waits at most kEscapeTimeout for the next byte while pending() is true.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "console/key.hpp"

namespace platform {

struct DecodedKeys {
  std::array<console::Key, 4> keys{};
  std::size_t count = 0;
  void push(console::Key key) { keys[count++] = key; }
};

class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscapeTimeout{30};

  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  DecodedKeys feed(std::uint8_t byte);
  DecodedKeys onTimeout();
  bool pending() const;

 private:
  // Implementation state; see key_decoder.cpp.
  bool utf8_;
  int state_ = 0;
  std::array<std::uint8_t, 32> buffer_{};
  std::size_t length_ = 0;
  char32_t codePoint_ = 0;
  int utf8Remaining_ = 0;
};

}  // namespace platform
