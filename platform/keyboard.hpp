#pragma once
// Keys from the terminal: bytes read one at a time (so that whatever follows
// the last Enter stays in the terminal for the records program) and decoded,
// in the key loop that also presents the screen and acts on the signals that
// ask for attention meanwhile.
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
#include "platform/display.hpp"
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

// The run's one way to take keys. A key whose bytes have all arrived (a
// paste, typing ahead) is taken without a wait; otherwise the reader waits
// for the next byte. The reader runs the key loop and decides when the
// screen is presented: before every wait, and every kEchoInterval while
// keys keep arriving, so that the echo of a paste keeps up in steps and the
// time goes into taking the keys.
class KeyReader {
 public:
  KeyReader(Terminal& terminal, bool utf8, std::chrono::milliseconds escapeDelay = kEscapeDelay)
      : terminal_(terminal),
        decoder_(utf8),
        escapeDelay_(escapeDelay),
        sequenceDelay_(std::max(escapeDelay, kSequenceDelay)) {}

  // The next key, with `display` presented as above. The signal requests
  // that come meanwhile are acted on here (Display::actOnSignalRequests): a
  // request to end ends the run before another byte is taken, and so does
  // a terminal that hangs up, as on SIGHUP (endRun).
  console::Key read(Display& display);

  // How often the screen is presented while keys keep arriving.
  static constexpr std::chrono::milliseconds kEchoInterval{5};

 private:
  using Clock = std::chrono::steady_clock;

  // A key whose bytes have all arrived already, taken without waiting;
  // nullopt when the next key needs a wait, and once a request to end has
  // come, whatever has arrived.
  std::optional<console::Key> takeArrived();
  // Waits for one byte (no longer than the pause that ends a key whose
  // bytes have begun) and decodes it, or the pause, into queued_.
  ReadStatus waitForByte();
  void present(Display& display);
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
  Clock::time_point lastPresent_{};
};

}  // namespace platform
