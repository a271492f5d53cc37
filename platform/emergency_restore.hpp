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
// (writeAll's WhenFull::kMakeRoom) and one tcsetattr, once per arming. Called from
// crash handlers, std::terminate and at exit.
void emergencyRestore() noexcept;

}  // namespace platform
