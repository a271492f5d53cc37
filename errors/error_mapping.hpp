#pragma once
// From a failed call to the error number that ends the run, in one place:
// the errno table (each errno the program tells apart, the failure it
// counts as, and the number it gives when a program cannot be started) and
// the rule `platformErrorNumber` from failure codes to error numbers.

#include "errors/error_number.hpp"
#include "errors/platform_failure.hpp"

namespace errors {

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
