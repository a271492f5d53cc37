#pragma once
// Terminal bytes to keys, as a pure state machine: feed() takes one byte and
// yields the keys it completes; onTimeout() settles what is pending (a lone
// Esc, a sequence or a character cut short). The caller owns the clock: it
// waits a while for the next byte while pending() is true, a shorter while
// when pendingEscapeOnly() is.

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/key.hpp"

namespace protocol {

struct DecodedKeys {
  std::array<console::Key, 4> keys{};
  std::size_t count = 0;
  void push(console::Key key) { keys[count++] = key; }
};

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  DecodedKeys feed(std::uint8_t byte);
  DecodedKeys onTimeout();
  bool pending() const;
  // Whether all that is pending is ESC or ESC ESC: a pause then makes it
  // Esc (Alt-Esc), where a further byte of a sequence makes it a sequence.
  bool pendingEscapeOnly() const {
    return state_ == State::kEscape || state_ == State::kEscapeEscape;
  }

 private:
  enum class State {
    kGround,
    kEscape,         // ESC seen: the Esc key, or a sequence
    kEscapeEscape,   // ESC ESC: Esc twice, or an Alt-modified sequence follows
    kCsi,            // ESC [ and its parameter bytes so far
    kLinuxFunction,  // ESC [ [: one more byte ends it
    kSs3,            // ESC O and its parameter bytes so far
    kCharacter,      // a UTF-8 character, lead byte and continuations so far
  };

  // What one byte does in each state.
  void inGround(std::uint8_t byte, DecodedKeys& out);
  void inEscape(std::uint8_t byte, DecodedKeys& out);
  void inEscapeEscape(std::uint8_t byte, DecodedKeys& out);
  void inCsi(std::uint8_t byte, DecodedKeys& out);
  void inLinuxFunction(std::uint8_t byte, DecodedKeys& out);
  void inSs3(std::uint8_t byte, DecodedKeys& out);
  void inCharacter(std::uint8_t byte, DecodedKeys& out);

  bool leadsCharacter(std::uint8_t byte) const;
  void startSequence(State sequence, bool altered);
  void startCharacter(std::uint8_t lead);
  bool takeContinuation(std::uint8_t byte);
  bool isBareSequence() const { return !altered_ && !parameters_; }
  void finish(console::Key key, DecodedKeys& out);
  void settle(DecodedKeys& out);
  void interrupt(std::uint8_t byte, DecodedKeys& out);

  bool utf8_;  // high bytes may lead UTF-8 characters
  State state_ = State::kGround;
  bool altered_ = false;     // the sequence came after ESC ESC (rxvt's Alt-modified keys)
  bool parameters_ = false;  // parameter or intermediate bytes followed the introducer
  std::array<std::uint8_t, 4> character_{};  // the UTF-8 character's bytes so far
  std::size_t characterLength_ = 0;
  int continuationsLeft_ = 0;  // continuation bytes the character still needs
  char32_t codePoint_ = 0;     // decoded from the bytes so far
};

}  // namespace protocol
