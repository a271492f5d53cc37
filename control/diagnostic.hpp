#pragma once
// The plain-language line that follows a failure report on standard error,
// once the terminal is given back, in the usual form of Linux tools:
//
//   talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)
//   talvocfg: talvo.exe: not found in /home/troop/records (error 53 at step 13)
//   talvocfg: the troop number is too large to be stored (error 6 at step 5)

#include <string>
#include <string_view>

#include "control/session.hpp"
#include "errors/error_number.hpp"

namespace control {

struct FailureFacts {
  errors::ErrorNumber number;
  ProgramPosition position;
  int cause = 0;            // the errno behind it, 0 when no call failed
  std::string_view folder;  // the current folder, empty when unknown
  std::string_view rule{};  // the program's own rule that refused, if one did
};

// The line without its line end.
std::string failureDiagnostic(const FailureFacts& facts);

}  // namespace control
