#pragma once
// From a failed system call to the error number that ends the run: one
// table of the errnos the program tells apart, with the number a file call
// failing so gives and the number when a program cannot be started; every
// other errno is 51.

#include <string_view>

#include "errors/error_number.hpp"

namespace errors {

// A system call that failed.
struct CallFailure {
  int errnoValue = 0;
  // ENOENT for a file whose folder is missing too: "path not found" rather
  // than "file not found". Only the file system can tell (see platform/).
  bool folderMissing = false;
  friend bool operator==(const CallFailure&, const CallFailure&) = default;
};

// The error number of a file call that failed.
ErrorNumber fileCallErrorNumber(CallFailure failure);

// The error number when starting a program fails with `errnoValue`.
ErrorNumber startErrorNumber(int errnoValue);

// Raises the number of a failed file call about the file `subject`, with the
// errno as the cause.
[[noreturn]] void raiseCallFailure(CallFailure failure, std::string_view subject,
                                   Reason reason = Reason::kSystemWords);

}  // namespace errors
