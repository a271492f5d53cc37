#pragma once
// The controlling terminal: raw mode and its restore, the window size, the
// cursor-position query, and byte-at-a-time input with a timeout.
//
// Sequences sent from here, and why:
//   CSI 6n            asks for the cursor position, only when output must
//                     start where the shell left the cursor (a failure before
//                     the first clear); the start itself never waits for it
// The modes of the screen are the display's (display.hpp); the emergency
// restore writes the bytes the display gives it.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "platform/emergency_restore.hpp"
#include "platform/files.hpp"

namespace platform {

struct WindowSize {
  int rows = console::kRows;
  int columns = console::kColumns;
};

enum class ReadStatus : std::uint8_t {
  kByte,     // a byte arrived
  kTimeout,  // nothing within the timeout
  kSignal,   // a signal asks for attention (see signals.hpp)
  kClosed,   // the terminal is gone (hang-up)
};

class Terminal {
 public:
  Terminal() = default;
  // Takes the terminal's descriptor (read and write); tests pass a pty.
  explicit Terminal(FileDescriptor fd) : fd_(std::move(fd)) {}
  Terminal(Terminal&&) noexcept = default;
  Terminal& operator=(Terminal&&) noexcept = default;
  ~Terminal();

  // Opens /dev/tty.
  static Outcome<Terminal> openControlling();
  bool isOpen() const { return fd_.isOpen(); }

  // Saves the modes, then: no echo, no canonical input, no signal keys but
  // the quit character as the user had it, no flow control; carriage
  // return still becomes newline on input. The emergency restore (for
  // crash signals) is armed with `restoreBytes`.
  [[nodiscard]] Outcome<Done> enterRawMode(std::string_view restoreBytes);
  // Enters raw mode again with the modes saved the first time.
  [[nodiscard]] Outcome<Done> reenterRawMode();
  // The modes from before the take-over, without discarding typed-ahead keys,
  // once the output has drained; at once when a request to end is pending.
  void restoreModes();

  WindowSize windowSize() const;

  // Writes everything (retrying interrupted and partial writes, waiting
  // while the terminal takes nothing); false when the terminal is gone. Once
  // a request to end is pending, a terminal that takes nothing more has its
  // output resumed (when it was stopped from the terminal's side) and then
  // its pending output given up rather than waited for.
  [[nodiscard]] bool writeAll(std::string_view bytes);

  // One byte; waits at most `timeout` (forever without one). Never reads
  // more than one byte, so whatever follows the last Enter stays in the
  // terminal's input for the records program.
  ReadStatus readByte(std::uint8_t& byte, std::optional<std::chrono::milliseconds> timeout);
  // How many bytes of input have arrived and wait to be read (0 when the
  // terminal cannot tell).
  std::size_t inputWaiting() const;
  // One byte of those, read at once without waiting and without letting a
  // signal in; anything but kByte when there is none after all.
  ReadStatus readWaitingByte(std::uint8_t& byte);

  // Sends CSI 6n and waits at most `wait` for the answer. Only for the end
  // of a run that failed before it read a key: bytes read meanwhile that
  // are not the answer are dropped, and so is a malformed answer.
  std::optional<console::CursorPosition> queryCursorPosition(std::chrono::milliseconds wait);

 private:
  ReadStatus readOne(std::uint8_t& byte, std::optional<std::chrono::milliseconds> timeout,
                     bool watchSignals);
  bool setModes(const termios& modes);

  FileDescriptor fd_;
  termios saved_{};  // the modes from before the take-over
  bool haveSaved_ = false;
  bool raw_ = false;
};

}  // namespace platform
