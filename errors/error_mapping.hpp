#pragma once
// From a failed call to the error number that ends the run, in one place:
// the errno table (each errno the program tells apart, the failure it
// counts as, and the number it gives when a program cannot be started) and
// the rule `platformErrorNumber` from failure codes to error numbers.

#include <optional>
#include <string_view>

#include "errors/error_number.hpp"
#include "errors/platform_failure.hpp"

namespace errors {

struct ErrnoRow {
  int errnoValue;
  std::string_view name;               // "ENOENT"
  PlatformFailure failure;             // what a file call failing so counts as
  std::optional<ErrorNumber> onStart;  // starting a program; nullopt: as a file call
};

// The row of `errnoValue`, or nullptr for an errno the program does not
// tell apart (a failure without a number of its own).
const ErrnoRow* findErrno(int errnoValue);

// The failure an errno counts as on a file call (ENOENT as file not found;
// telling a missing folder apart needs the file system, see platform/).
PlatformFailure classifyErrno(int errnoValue);

// The error number of a failure: a device failure by the device table, a
// file-service failure by the file-service table; 51 for codes neither has.
ErrorNumber platformErrorNumber(PlatformFailure failure);

// The error number when a program cannot be started: the errno table's own
// column, else that of `asFileCall` (the failure classified as for a file).
ErrorNumber startFailureNumber(PlatformFailure asFileCall);

// Raises the error number of `failure`, keeping its errno as the cause.
[[noreturn]] void raisePlatformFailure(PlatformFailure failure);

}  // namespace errors
