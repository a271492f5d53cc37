#include "platform/key_decoder.hpp"

#include "platform/cp437.hpp"

// What the terminals send, and what it becomes:
//   10 (Enter, Ctrl-M and Ctrl-J with ICRNL on), 13 (Enter with ICRNL off)
//                           Enter
//   127 (most terminals), 8 (Ctrl-H; some terminals' Backspace)
//                           Backspace
//   ESC [ D, ESC O D        Left arrow (CSI with the cursor keys in normal
//                           mode, SS3 in application mode)
//   ESC alone, then a pause of kEscapeTimeout
//                           Esc
//   ESC [ params final      any other CSI key (arrows, Home, End, PgUp,
//                           Insert, Delete, F-keys, modified keys such as
//                           CSI 1;5D): one key with code 0
//   ESC [ [ A..E            the Linux console's F1-F5: code 0
//   ESC O params final      SS3 keys (F1-F4, keypad, rxvt's Ctrl-arrows): 0
//   ESC byte, ESC ESC ...   Alt plus a key (meta sends escape); Alt-Esc and
//                           rxvt's Alt-modified sequences: code 0
//   UTF-8 characters        their code page 437 code, or 0 without one
// Every other byte is its own code. A sequence cut short by a byte that
// cannot belong to it is one code-0 key, and that byte is decoded afresh.

namespace platform {
namespace {

using console::Key;
using console::kNoCodeKey;

constexpr std::uint8_t kEsc = 0x1B;

enum class State : int {
  kGround = 0,
  kEscape,         // ESC seen: a lone Esc, Alt plus a key, or a sequence
  kEscapeEscape,   // ESC ESC: Alt-Esc, or an Alt-modified sequence follows
  kCsi,            // ESC [ and its parameter bytes so far
  kLinuxFunction,  // ESC [ [: one more byte ends it
  kSs3,            // ESC O and its parameter bytes so far
  kUtf8,           // a UTF-8 character, lead byte and continuations in buffer_
  kAltUtf8,        // ESC and then a UTF-8 character: Alt plus that character
};

constexpr bool isParameterOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
constexpr bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Continuation bytes a UTF-8 lead byte needs (0 for a byte that cannot lead
// a well-formed character: C0 and C1 only make overlong forms, F5-FF lie
// beyond U+10FFFF).
constexpr int continuationsAfter(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// The range of the byte right after a lead byte; narrower than 80-BF for
// the leads that would otherwise allow overlong forms, surrogates or code
// points beyond U+10FFFF.
constexpr bool fitsSecondByte(std::uint8_t lead, std::uint8_t b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return isContinuation(b);
  }
}

constexpr char32_t leadBits(std::uint8_t lead, int continuations) {
  constexpr std::uint8_t kMasks[] = {0x7F, 0x1F, 0x0F, 0x07};
  return lead & kMasks[continuations];
}

// The one place that decides what a typed Unicode character enters. The
// glyphs of 8, 13 and 27 would put editing codes into the line, and a
// character the cell set lacks has no code: both enter 0.
std::uint8_t codeForCharacter(char32_t codePoint) {
  const auto code = unicodeToCp437(codePoint);
  if (!code || *code == 8 || *code == 13 || *code == 27) return 0;
  return *code;
}

}  // namespace

DecodedKeys KeyDecoder::feed(std::uint8_t byte) {
  DecodedKeys out;
  const auto enter = [this](State s) { state_ = static_cast<int>(s); };
  // Parameter bytes are kept only as far as buffer_ reaches; length_ counts
  // on (saturating) so that an over-long one is never taken for Left arrow.
  const auto keep = [this](std::uint8_t b) {
    if (length_ < buffer_.size()) buffer_[length_] = b;
    if (length_ <= buffer_.size()) ++length_;
  };
  const auto atSequenceStart = [this] {
    return length_ == 0 || (length_ == 1 && buffer_[0] == kEsc);
  };
  const auto startSequence = [&](State s, bool altered) {
    length_ = 0;
    // An Alt-modified sequence is marked by a leading ESC in buffer_, so
    // that it is never taken for Left arrow.
    if (altered) keep(kEsc);
    enter(s);
  };
  const auto finish = [&](Key key) {
    out.push(key);
    length_ = 0;
    enter(State::kGround);
  };
  const auto flushUtf8Bytes = [&] {
    for (std::size_t i = 0; i < length_; ++i) out.push(console::characterKey(buffer_[i]));
    length_ = 0;
    enter(State::kGround);
  };

  // A byte that cannot belong to the pending sequence settles it and is then
  // decoded from the ground state; the loop runs at most twice.
  for (;;) {
    switch (static_cast<State>(state_)) {
      case State::kGround: {
        if (byte == 10 || byte == 13) {
          out.push(console::kEnterKey);
        } else if (byte == 8 || byte == 127) {
          out.push(console::kBackspaceKey);
        } else if (byte == kEsc) {
          enter(State::kEscape);
        } else if (utf8_ && byte >= 0x80 && continuationsAfter(byte) > 0) {
          buffer_[0] = byte;
          length_ = 1;
          utf8Remaining_ = continuationsAfter(byte);
          codePoint_ = leadBits(byte, utf8Remaining_);
          enter(State::kUtf8);
        } else {
          out.push(console::characterKey(byte));
        }
        return out;
      }

      case State::kEscape:
        if (byte == '[') {
          startSequence(State::kCsi, false);
        } else if (byte == 'O') {
          startSequence(State::kSs3, false);
        } else if (byte == kEsc) {
          enter(State::kEscapeEscape);
        } else if (utf8_ && byte >= 0x80 && continuationsAfter(byte) > 0) {
          buffer_[0] = byte;
          length_ = 1;
          utf8Remaining_ = continuationsAfter(byte);
          enter(State::kAltUtf8);
        } else {
          finish(kNoCodeKey);  // Alt plus this key
        }
        return out;

      case State::kEscapeEscape:
        if (byte == '[') {
          startSequence(State::kCsi, true);
          return out;
        }
        if (byte == 'O') {
          startSequence(State::kSs3, true);
          return out;
        }
        finish(kNoCodeKey);  // Alt-Esc
        continue;

      case State::kCsi:
        if (byte == '[' && atSequenceStart()) {
          enter(State::kLinuxFunction);
          return out;
        }
        // rxvt ends its Shift-modified keys with '$' (CSI 2 $ is
        // Shift-Insert), which is an intermediate byte elsewhere.
        if (isParameterOrIntermediate(byte) && byte != '$') {
          keep(byte);
          return out;
        }
        if (isFinal(byte) || byte == '$') {
          if (byte == 'D' && length_ == 0) {
            finish(console::kLeftArrowKey);
          } else {
            finish(kNoCodeKey);
          }
          return out;
        }
        finish(kNoCodeKey);  // cut short
        continue;

      case State::kLinuxFunction:
        if (byte >= 0x20 && byte <= 0x7E) {
          finish(kNoCodeKey);
          return out;
        }
        finish(kNoCodeKey);
        continue;

      case State::kSs3:
        if (byte >= 0x30 && byte <= 0x3F) {  // modifier digits of older xterms
          keep(byte);
          return out;
        }
        if (isFinal(byte)) {
          finish(byte == 'D' && length_ == 0 ? console::kLeftArrowKey : kNoCodeKey);
          return out;
        }
        finish(kNoCodeKey);
        continue;

      case State::kUtf8:
      case State::kAltUtf8: {
        const bool alt = static_cast<State>(state_) == State::kAltUtf8;
        const bool fits = length_ == 1 ? fitsSecondByte(buffer_[0], byte) : isContinuation(byte);
        if (!fits) {
          if (alt) {
            finish(kNoCodeKey);
          } else {
            flushUtf8Bytes();  // not a character: each byte is its own code
          }
          continue;
        }
        buffer_[length_++] = byte;
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--utf8Remaining_ > 0) return out;
        finish(alt ? kNoCodeKey : console::characterKey(codeForCharacter(codePoint_)));
        return out;
      }
    }
    // Every state above returns or continues; a value outside them cannot
    // arise, and starting over from the ground state keeps the loop finite.
    state_ = static_cast<int>(State::kGround);
    length_ = 0;
  }
}

DecodedKeys KeyDecoder::onTimeout() {
  DecodedKeys out;
  switch (static_cast<State>(state_)) {
    case State::kGround:
      return out;
    case State::kEscape:
      out.push(console::kEscapeKey);
      break;
    case State::kUtf8:
      for (std::size_t i = 0; i < length_; ++i) out.push(console::characterKey(buffer_[i]));
      break;
    case State::kEscapeEscape:
    case State::kCsi:
    case State::kLinuxFunction:
    case State::kSs3:
    case State::kAltUtf8:
      out.push(kNoCodeKey);  // a sequence cut short is still one key
      break;
  }
  state_ = static_cast<int>(State::kGround);
  length_ = 0;
  return out;
}

bool KeyDecoder::pending() const { return static_cast<State>(state_) != State::kGround; }

}  // namespace platform
