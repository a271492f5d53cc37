#pragma once
// What lives for the whole run: the screen, the input line, the open record
// file, the step being run, and the
// terminal they are shown on. One is made by startProgram.

#include <cstdint>
#include <optional>
#include <span>

#include "config/record_file.hpp"
#include "console/line_input.hpp"
#include "console/screen.hpp"
#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/terminal.hpp"

namespace control {

// Identifies the step of the run at which a failure arose; each step that
// can fail has its own fixed number.
using ProgramPosition = std::uint16_t;

struct Session {
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  console::Screen screen;
  console::InputLine inputLine;
  std::optional<config::ConfigRecordFile> configFile;
  ProgramPosition position = 0;

  platform::Terminal terminal;
  platform::Display display{terminal, screen};
  std::optional<platform::TerminalKeys> keys;

  std::span<char* const> arguments;  // argv, for the records program
};

}  // namespace control
