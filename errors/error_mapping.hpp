#pragma once
// From a failed system call to the error number that ends the run and the
// reason its line gives: one table of the errnos the program tells apart,
// with the number a file call failing so gives, the number when a program
// cannot be started, and the reason said of a file the run works on and of
// the program to start; every other errno is 51, in the system's words.

#include <cstdint>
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

// What a failed call was part of; it chooses the table's columns.
enum class CallPurpose : std::uint8_t {
  kFile,         // a call on a file the run works on: the record file
  kProgramFile,  // a call on the file of the program to start: a file call's number
  kStart,        // starting the program itself
};

// The error number of a file call that failed.
ErrorNumber fileCallErrorNumber(CallFailure failure);

// The error number when starting a program fails with `errnoValue`.
ErrorNumber startErrorNumber(int errnoValue);

// The number and the reason of a failed call made for `purpose`.
ErrorNumber errorNumberOf(CallFailure failure, CallPurpose purpose);
Reason reasonOf(CallFailure failure, CallPurpose purpose);

// Raises the number of a failed call about the file `file`, with its errno
// and the reason the table gives.
[[noreturn]] void raiseCallFailure(CallFailure failure, CallPurpose purpose, std::string_view file);

}  // namespace errors
