#pragma once
// What the program says outside the terminal it draws on: lines on
// standard error, and the current folder they may name.

#include <string>
#include <string_view>

namespace platform {

// Writes `line` and a line end to standard error, whatever it is (a
// terminal, a file, a pipe, or closed: then nothing happens).
void writeStandardErrorLine(std::string_view line);

// The current folder's path, empty when it cannot be had (removed, or
// too long).
std::string currentFolder();

}  // namespace platform
