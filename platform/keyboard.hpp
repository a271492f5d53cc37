#pragma once
// Keys from the terminal: bytes read one at a time (so that whatever follows
// the last Enter stays in the terminal for the records program) and decoded.
// A wait ends early when a signal asks for attention; acting on it is the
// caller's.
//
// A lone Esc is told from the start of a key sequence by a pause: the
// terminal sends a sequence in one write, so its bytes follow each other at
// once. After ESC (or ESC ESC) the pause is short, so that Esc reacts at
// once; once a further byte has shown it to be a sequence, the rest is
// waited for longer, since then nothing is lost by waiting.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/key.hpp"
#include "platform/terminal.hpp"
#include "protocol/key_decoder.hpp"

namespace platform {

// The pause after ESC or ESC ESC that makes it Esc (or Alt-Esc).
inline constexpr std::chrono::milliseconds kEscapeDelay{12};
// The longest pause between the further bytes of a sequence or a UTF-8
// character; never shorter than the escape delay.
inline constexpr std::chrono::milliseconds kSequenceDelay{100};
// The longest escape delay a setting may ask for.
inline constexpr std::chrono::milliseconds kLongestEscapeDelay{1000};

// The escape delay a setting (TALVOCFG_ESCDELAY) gives in milliseconds:
// digits only, 0 to kLongestEscapeDelay; nullopt for anything else.
std::optional<std::chrono::milliseconds> parseEscapeDelay(const char* text);

// What a wait for a key ends with.
enum class KeyStatus : std::uint8_t {
  kKey,
  kSignal,  // a signal request to act on (see signals.hpp)
  kHungUp,  // the terminal is gone: the run ends as on SIGHUP
};
struct KeyRead {
  KeyStatus status = KeyStatus::kKey;
  console::Key key{};  // for kKey
  friend bool operator==(const KeyRead&, const KeyRead&) = default;
};
constexpr KeyRead keyRead(console::Key key) { return {KeyStatus::kKey, key}; }

class KeyReader {
 public:
  KeyReader(Terminal& terminal, bool utf8, std::chrono::milliseconds escapeDelay = kEscapeDelay)
      : terminal_(terminal),
        decoder_(utf8),
        escapeDelay_(escapeDelay),
        sequenceDelay_(std::max(escapeDelay, kSequenceDelay)) {}

  // A key whose bytes have all arrived already (a paste, typing ahead),
  // taken without waiting; nullopt when the next key needs a wait (next),
  // and once a request to end has come, whatever has arrived.
  std::optional<console::Key> takeArrived();
  // The next key, waited for, unless a signal request or the terminal's
  // loss ends the wait first.
  KeyRead next();

 private:
  // Reads bytes that have arrived, with the signals let in, and decodes
  // them into queued_: up to the end of a line, so that what follows the
  // last Enter stays in the terminal, and never a byte read once a request
  // to end has come.
  void readArrived();
  // Starts queued_ afresh with `keys`.
  void queueOnly(const protocol::DecodedKeys& keys);
  void queue(const protocol::DecodedKeys& keys);

  // Keys decoded per read of arrived bytes: the signals are let in once
  // for all of them.
  static constexpr std::size_t kQueuedKeys = 64;

  Terminal& terminal_;
  protocol::KeyDecoder decoder_;
  std::chrono::milliseconds escapeDelay_;
  std::chrono::milliseconds sequenceDelay_;
  std::array<console::Key, kQueuedKeys> queued_{};  // decoded, not yet handed out
  std::size_t queuedCount_ = 0;
  std::size_t next_ = 0;     // the next of queued_ to hand out
  std::size_t arrived_ = 0;  // bytes known to wait in the terminal
};

}  // namespace platform
