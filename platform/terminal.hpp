#pragma once
// The controlling terminal: its modes read and set, the window size, and
// byte-at-a-time input with a timeout. What the modes are while the program
// owns the terminal, and how they are given back, is the display's
// (display.hpp). It sends no sequence of its own.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "platform/files.hpp"

namespace platform {

struct WindowSize {
  int rows = console::kRows;
  int columns = console::kColumns;
};

// What a read of the terminal ends with: the one status of the read side.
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

  // Opens /dev/tty.
  static Outcome<Terminal> openControlling();
  bool isOpen() const { return fd_.isOpen(); }

  int descriptor() const { return fd_.get(); }

  // The modes as they stand.
  [[nodiscard]] Outcome<termios> modes() const;
  // Sets `modes` once the output has drained, without discarding
  // typed-ahead keys; at once when a request to end is pending.
  [[nodiscard]] Outcome<Done> setModes(const termios& modes);

  // The window's rows and columns; a window with no size set reads as
  // 25 by 80, as does the value of a failed call.
  [[nodiscard]] Outcome<WindowSize> windowSize() const;

  // Writes everything (retrying interrupted and partial writes, waiting
  // while the terminal takes nothing); fails when the terminal is gone. Once
  // a request to end is pending, a terminal that takes nothing more has its
  // output resumed (when it was stopped from the terminal's side) and then
  // its pending output given up rather than waited for.
  [[nodiscard]] Outcome<Done> writeAll(std::string_view bytes);

  // One byte; waits at most `timeout` (forever without one), even while
  // bytes keep coming. Never reads more than one byte, so whatever follows
  // the last Enter stays in the terminal's input for the records program.
  // kSignal also for a byte read once a request to end has come: it may
  // have been typed after the quit key.
  ReadStatus readByte(std::uint8_t& byte, std::optional<std::chrono::milliseconds> timeout);
  // How many bytes of input have arrived and wait to be read (0 when the
  // terminal cannot tell).
  std::size_t inputWaiting() const;
  // One byte of those, read at once without waiting (whether signals are
  // let in meanwhile is the caller's: SignalsLetIn); anything but kByte when
  // there is none after all.
  ReadStatus readWaitingByte(std::uint8_t& byte);

 private:
  FileDescriptor fd_;
};

// `start` made raw: no echo, no canonical input, no signal keys but the
// quit character as the user had it, no flow control; carriage return
// still becomes newline on input.
termios rawModes(termios start);

}  // namespace platform
