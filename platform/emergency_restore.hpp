#pragma once
// The terminal given back from where nothing else may run: a crash
// handler, std::terminate, the exit of the process. Async-signal-safe, and
// needing no memory: everything it uses is prepared before raw mode starts.

#include <termios.h>

#include <string_view>

namespace platform {

// The terminal's descriptor, the modes to put back and the bytes that
// undo the screen's modes (cut to 128 bytes).
void prepareEmergencyRestore(int fd, const termios& modes, std::string_view bytes) noexcept;
// From now on (raw mode is on) emergencyRestore acts.
void armEmergencyRestore() noexcept;
// The async-signal-safe restore: the restore bytes written without waiting
// (output stopped from the terminal's side is resumed, and the output the
// terminal has not taken is given up if they do not fit) and one
// tcsetattr, once. Called from crash handlers, std::terminate and
// at exit.
void emergencyRestore() noexcept;
// Disarms the emergency restore (after a normal restore).
void disarmEmergencyRestore() noexcept;

}  // namespace platform
