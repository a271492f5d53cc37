#pragma once
// The hand-off to the records program: it replaces this process.

#include <string_view>

#include "control/session.hpp"

namespace control {

inline constexpr std::size_t kMaxProgramName = 255;

// Checks the program file, lets the terminal go (its modes put back, the
// screen as the run left it), puts the signal handling back and replaces
// the process. Returns never: on failure it raises the error number (the
// terminal taken over again first).
[[noreturn]] void runProgram(Session& session, std::string_view name);

}  // namespace control
