#pragma once
// The plain-language line that follows a failure report on standard error,
// once the terminal is given back, in the usual form of Linux tools:
//
//   talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)
//   talvocfg: talvo.exe: not found in /home/troop/records (error 53 at step 13)
//   talvocfg: the troop number is too large to be stored (error 6 at step 5)

#include <string>
#include <string_view>

#include "errors/error_number.hpp"

namespace control {

// The line without its line end. `folder` is the current folder, empty when
// unknown: a file not found is looked for there.
std::string failureDiagnostic(const errors::RaisedError& error, std::string_view folder);

}  // namespace control
