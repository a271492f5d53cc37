#pragma once
// The hand-off to the records program: it replaces this process.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/display.hpp"

namespace control {

inline constexpr std::size_t kMaxProgramName = 255;

// Checks the program file, lets the terminal go (its modes put back, the
// screen as the run left it), puts the signal handling back and replaces
// the process, which gets `arguments` (argv; the first is replaced by the
// name). Returns never: on failure it raises the error number (the
// terminal taken over again first).
[[noreturn]] void runProgram(std::string_view name, platform::Display& display,
                             std::span<char* const> arguments);

}  // namespace control
