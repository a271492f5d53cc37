#pragma once
// The terminal given back from where nothing else may run: a crash
// handler, std::terminate, the exit of the process. Async-signal-safe, and
// needing no memory: it writes bytes fixed before the take-over and makes
// one tcsetattr. The display owns what it puts back (display.hpp) and arms
// it while the terminal is not as the program found it.

#include <termios.h>

#include <string_view>

namespace platform {

// What the emergency restore puts back.
struct EmergencyCopy {
  int fd = -1;
  termios modes{};         // the modes from before the take-over
  std::string_view bytes;  // undo the screen's modes; bytes that are never freed
};

// From now on emergencyRestore puts back `copy`, which must stay in place,
// unchanged, until it is disarmed.
void armEmergencyRestore(const EmergencyCopy& copy) noexcept;
// Disarms it, if `copy` is what is armed.
void disarmEmergencyRestore(const EmergencyCopy& copy) noexcept;
// The async-signal-safe restore: the bytes written without waiting
// (writeWithoutWaiting) and one tcsetattr, once per arming. Called from
// crash handlers, std::terminate and at exit.
void emergencyRestore() noexcept;

// Writes `bytes` to the terminal `fd` on a way out, where nothing may wait
// for it: should it take nothing more, output stopped from its side
// (tcflow, XOFF) is resumed first, and then what it has not taken is given
// up, once, so that they fit. False when they did not all go.
// Async-signal-safe.
[[nodiscard]] bool writeWithoutWaiting(int fd, std::string_view bytes) noexcept;

}  // namespace platform
