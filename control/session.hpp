#pragma once
// What start-up gives the run: the terminal taken over, the screen model
// drawn on it, the keys read from it, the input line, and the command line
// for the records program. main holds the one session; startProgram
// readies it.

#include <cstdint>
#include <optional>
#include <span>

#include "console/line_input.hpp"
#include "console/screen.hpp"
#include "errors/error_number.hpp"
#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/terminal.hpp"

namespace control {

using errors::StepNumber;

struct Session {
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  console::Screen screen;
  console::InputLine inputLine;

  platform::Terminal terminal;
  platform::Display display{terminal, screen};
  std::optional<platform::KeyReader> keys;

  std::span<char* const> arguments;  // argv, for the records program
};

}  // namespace control
