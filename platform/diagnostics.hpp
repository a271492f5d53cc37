#pragma once
// What the program says outside the terminal it draws on: the start-up
// message on standard output, lines on standard error, and the current
// folder they may name.

#include <span>
#include <string_view>

#include "platform/outcome.hpp"

namespace platform {

// Writes `text` to standard output as it stands, unbuffered: it needs no
// memory, so it can say that there is none.
void writeToStandardOutput(std::string_view text);

// Writes `line` and a line end to standard error, whatever it is (a
// terminal, a file, a pipe, or closed: then nothing happens). A file-size
// limit cuts the line short; it never ends the process.
void writeStandardErrorLine(std::string_view line);

// The current folder's path, written into `room` (PATH_MAX bytes hold any
// path); fails when it cannot be had (removed, or too long), with an empty
// value. A failure's line on standard error names it, on a way out that
// takes no heap memory.
[[nodiscard]] Outcome<std::string_view> currentFolder(std::span<char> room);

}  // namespace platform
