#pragma once
// The plain-language line that follows a failure report on standard error,
// once the terminal is given back, in the usual form of Linux tools:
//
//   talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)
//   talvocfg: talvo.exe: not found in /home/troop/records (error 53 at step 13)
//   talvocfg: the troop number is too large to be stored (error 6 at step 5)
//
// Composed in place, as the rest of the way out of a failure: memory may be
// what ran short.

#include <cstddef>
#include <string_view>

#include "errors/error_number.hpp"
#include "errors/fixed_text.hpp"

namespace control {

// Room for the longest line: a file name of 255 characters and a folder of
// 4096 with the words around them.
inline constexpr std::size_t kMaxDiagnosticLine = std::size_t{5} * 1024;
using DiagnosticLine = errors::FixedText<kMaxDiagnosticLine>;

// Starts `line` afresh with the program's name, as every line it writes on
// standard error starts: "talvocfg: ".
void startDiagnostic(DiagnosticLine& line);

// Appends the system's words for `errnoValue` (strerror's, without the heap).
void appendSystemWords(DiagnosticLine& line, int errnoValue);

// The line without its line end, composed into `line`. `folder` is the
// current folder, empty when unknown: a file not found is looked for there.
void composeFailureDiagnostic(const errors::RaisedError& error, std::string_view folder,
                              DiagnosticLine& line);

}  // namespace control
