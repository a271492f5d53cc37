#pragma once
// The numbered errors of the program, and the one way to raise them.
//
// Every operation either completes or raises an error number; the first one
// raised ends the run. Raising is a C++ exception so that every resource on
// the way out is released by its destructor; main() catches it, writes the
// failure report and ends the program.

#include <cstdint>
#include <string_view>

namespace errors {

enum class ErrorNumber : std::uint16_t {
  kInvalidValue = 5,  // a row, column or colour out of range; truncated program file
  kOverflow = 6,      // a number too large for where it is stored
  kOutOfMemory = 7,
  kNoRoomForText = 14,  // no memory for a text or the record buffer
  kOutOfPaper = 27,
  kFieldOverflow = 50,    // record field widths beyond the record length
  kPlatformFailure = 51,  // a platform failure without a number of its own
  kFileNotFound = 53,
  kDeviceFailure = 57,
  kBadRecordNumber = 63,
  kTooManyFiles = 67,
  kWriteProtected = 70,
  kDriveNotReady = 71,
  kMediumError = 72,
  kNotSameDevice = 74,
  kAccessDenied = 75,
  kPathNotFound = 76,
  kNeedsCoprocessor = 204,
  kOtherEdition = 205,
  kNotAProgram = 206,
  kProgramTooBig = 258,
};

constexpr int toInt(ErrorNumber n) { return static_cast<int>(n); }

// Identifies the step of the run at which a failure arose; each step that
// can fail has its own fixed number.
using ProgramPosition = std::uint16_t;

// Thrown by raiseError. `cause` keeps the errno behind a platform failure
// (0 when there is none), for the line on standard error; the run attaches
// the position of its step as the error leaves it. `rule`, when set, says
// which rule of the program refused, in place of the system's words.
struct RaisedError {
  ErrorNumber number;
  int cause = 0;
  ProgramPosition position = 0;
  std::string_view rule{};
};

[[noreturn]] inline void raiseError(ErrorNumber number, int cause = 0) {
  throw RaisedError{number, cause};
}

// A refusal of the program's own, where the system would have let it pass
// (or would have said less); `rule` must outlive the run (a literal).
[[noreturn]] inline void raiseRefusal(ErrorNumber number, int cause, std::string_view rule) {
  throw RaisedError{number, cause, 0, rule};
}

}  // namespace errors
