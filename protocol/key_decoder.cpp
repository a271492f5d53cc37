#include "protocol/key_decoder.hpp"

#include "console/control_codes.hpp"
#include "protocol/cp437.hpp"

// What the terminals send, and what it becomes:
//   10 (Enter, Ctrl-M and Ctrl-J with ICRNL on), 13 (Enter with ICRNL off)
//                           Enter
//   127 (most terminals), 8 (Ctrl-H; some terminals' Backspace)
//                           Backspace
//   ESC [ D, ESC O D        Left arrow (CSI with the cursor keys in normal
//                           mode, SS3 in application mode)
//   ESC alone, then a pause (the caller's escape delay)
//                           Esc
//   ESC [ params final      any other CSI key (arrows, Home, End, PgUp,
//                           Insert, Delete, F-keys, modified keys such as
//                           CSI 1;5D): one key with code 0
//   ESC [ [ A..E            the Linux console's F1-F5: code 0
//   ESC O params final      SS3 keys (F1-F4, keypad, rxvt's Ctrl-arrows): 0
//   ESC byte                the Esc key, then the key of that byte: a
//                           multiplexer that holds a lone Esc back glues it
//                           to the next key typed, in the very bytes of Alt
//                           plus that key, and losing a typed key is worse
//                           than reading Alt plus a key as Esc and the key
//   ESC ESC [ ..., ESC ESC O ...
//                           rxvt's Alt-modified sequences: code 0; ESC ESC
//                           and anything else: Esc, then ESC and that as above
//   UTF-8 characters        their code page 437 code, or 0 without one
// Every other byte is its own code. A sequence cut short by a byte that
// cannot belong to it is one code-0 key, and that byte is decoded afresh.

namespace protocol {
namespace {

using console::Key;
using console::kNoCodeKey;

using console::code::kCarriageReturn;
using console::code::kDelete;
using console::code::kLineFeed;
constexpr std::uint8_t kCtrlH = console::code::kBackspace;
constexpr std::uint8_t kEsc = console::code::kEscape;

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
  if (!code || *code == kCtrlH || *code == kCarriageReturn || *code == kEsc) return 0;
  return *code;
}

}  // namespace

DecodedKeys KeyDecoder::feed(std::uint8_t byte) {
  DecodedKeys out;
  switch (state_) {
    case State::kGround:
      inGround(byte, out);
      break;
    case State::kEscape:
      inEscape(byte, out);
      break;
    case State::kEscapeEscape:
      inEscapeEscape(byte, out);
      break;
    case State::kCsi:
      inCsi(byte, out);
      break;
    case State::kLinuxFunction:
      inLinuxFunction(byte, out);
      break;
    case State::kSs3:
      inSs3(byte, out);
      break;
    case State::kCharacter:
      inCharacter(byte, out);
      break;
  }
  return out;
}

DecodedKeys KeyDecoder::onTimeout() {
  DecodedKeys out;
  settle(out);
  return out;
}

bool KeyDecoder::pending() const { return state_ != State::kGround; }

void KeyDecoder::inGround(std::uint8_t byte, DecodedKeys& out) {
  if (byte == kLineFeed || byte == kCarriageReturn) {
    out.push(console::kEnterKey);
  } else if (byte == kCtrlH || byte == kDelete) {
    out.push(console::kBackspaceKey);
  } else if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (leadsCharacter(byte)) {
    startCharacter(byte);
  } else {
    out.push(console::characterKey(byte));
  }
}

void KeyDecoder::inEscape(std::uint8_t byte, DecodedKeys& out) {
  if (byte == '[') {
    startSequence(State::kCsi, false);
  } else if (byte == 'O') {
    startSequence(State::kSs3, false);
  } else if (byte == kEsc) {
    state_ = State::kEscapeEscape;
  } else {
    interrupt(byte, out);  // Esc, then this key
  }
}

void KeyDecoder::inEscapeEscape(std::uint8_t byte, DecodedKeys& out) {
  if (byte == '[') {
    startSequence(State::kCsi, true);
  } else if (byte == 'O') {
    startSequence(State::kSs3, true);
  } else {
    // Esc, and the second ESC goes on as a first one.
    out.push(console::kEscapeKey);
    state_ = State::kEscape;
    inEscape(byte, out);
  }
}

void KeyDecoder::inCsi(std::uint8_t byte, DecodedKeys& out) {
  if (byte == '[' && !parameters_) {
    state_ = State::kLinuxFunction;
  } else if (isParameterOrIntermediate(byte) && byte != '$') {
    // rxvt ends its Shift-modified keys with '$' (CSI 2 $ is Shift-Insert),
    // which is an intermediate byte elsewhere.
    parameters_ = true;
  } else if (isFinal(byte) || byte == '$') {
    finish(byte == 'D' && isBareSequence() ? console::kLeftArrowKey : kNoCodeKey, out);
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::inLinuxFunction(std::uint8_t byte, DecodedKeys& out) {
  if (byte >= 0x20 && byte <= 0x7E) {
    finish(kNoCodeKey, out);
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::inSs3(std::uint8_t byte, DecodedKeys& out) {
  if (byte >= 0x30 && byte <= 0x3F) {
    parameters_ = true;  // modifier digits of older xterms
  } else if (isFinal(byte)) {
    finish(byte == 'D' && isBareSequence() ? console::kLeftArrowKey : kNoCodeKey, out);
  } else {
    interrupt(byte, out);
  }
}

void KeyDecoder::inCharacter(std::uint8_t byte, DecodedKeys& out) {
  if (!takeContinuation(byte)) {
    interrupt(byte, out);
  } else if (continuationsLeft_ == 0) {
    finish(console::characterKey(codeForCharacter(codePoint_)), out);
  }
}

bool KeyDecoder::leadsCharacter(std::uint8_t byte) const {
  return utf8_ && continuationsAfter(byte) > 0;
}

void KeyDecoder::startSequence(State sequence, bool altered) {
  altered_ = altered;
  parameters_ = false;
  state_ = sequence;
}

void KeyDecoder::startCharacter(std::uint8_t lead) {
  character_[0] = lead;
  characterLength_ = 1;
  continuationsLeft_ = continuationsAfter(lead);
  codePoint_ = leadBits(lead, continuationsLeft_);
  state_ = State::kCharacter;
}

// Takes the byte into the character if it can stand next in it.
bool KeyDecoder::takeContinuation(std::uint8_t byte) {
  const bool fits =
      characterLength_ == 1 ? fitsSecondByte(character_[0], byte) : isContinuation(byte);
  if (!fits) return false;
  character_[characterLength_++] = byte;
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  --continuationsLeft_;
  return true;
}

void KeyDecoder::finish(Key key, DecodedKeys& out) {
  out.push(key);
  state_ = State::kGround;
}

// Ends what is pending with the keys it makes as it stands, back in the
// ground state.
void KeyDecoder::settle(DecodedKeys& out) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEscape:
      out.push(console::kEscapeKey);
      break;
    case State::kEscapeEscape:
      out.push(console::kEscapeKey);
      out.push(console::kEscapeKey);
      break;
    case State::kCharacter:
      // Not a character: each byte is its own code.
      for (std::size_t i = 0; i < characterLength_; ++i) {
        out.push(console::characterKey(character_[i]));
      }
      break;
    case State::kCsi:
    case State::kLinuxFunction:
    case State::kSs3:
      out.push(kNoCodeKey);  // a sequence cut short is still one key
      break;
  }
  state_ = State::kGround;
}

// A byte that cannot belong to what is pending settles it as a pause would,
// and is then decoded afresh.
void KeyDecoder::interrupt(std::uint8_t byte, DecodedKeys& out) {
  settle(out);
  inGround(byte, out);
}

}  // namespace protocol
