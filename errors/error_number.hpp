#pragma once
// The numbered errors of the program, and the one way to raise them.
//
// Every operation either completes or raises an error number; the first one
// raised ends the run. Raising is a C++ exception so that every resource on
// the way out is released by its destructor; main() catches it, writes the
// failure report and ends the program. The error holds everything it says
// in itself: it takes no heap memory, and a throw that finds none takes
// the C++ runtime's emergency reserve.

#include <cstddef>
#include <cstdint>

#include "errors/fixed_text.hpp"

namespace errors {

// The numbering also has 27, 50, 57 and 204; no failure that can happen
// here leads to them.
enum class ErrorNumber : std::uint16_t {
  kInvalidValue = 5,  // a row, column or colour out of range; truncated program file
  kOverflow = 6,      // a number too large for where it is stored
  kOutOfMemory = 7,
  kNoRoomForText = 14,    // no memory for a text or the record buffer
  kPlatformFailure = 51,  // a platform failure without a number of its own
  kFileNotFound = 53,
  kBadRecordNumber = 63,
  kTooManyFiles = 67,
  kWriteProtected = 70,
  kDriveNotReady = 71,
  kMediumError = 72,
  kNotSameDevice = 74,
  kAccessDenied = 75,
  kPathNotFound = 76,
  kOtherEdition = 205,
  kNotAProgram = 206,
  kProgramTooBig = 258,
};

constexpr int toInt(ErrorNumber n) { return static_cast<int>(n); }

// Why the run ends, as the line on standard error puts it; chosen where the
// error is raised, worded in control/diagnostic.cpp.
enum class Reason : std::uint8_t {
  kSystemWords,      // the system's own words for the cause
  kNotRegularFile,   // a FIFO, a device or a socket in the file's place
  kReadOnly,         // no permission bit lets anyone write it, root included
  kLockHeld,         // another process holds a lock on the file
  kNotInFolder,      // the file is not in the current folder
  kNotAProgram,      // not a program for this machine
  kOtherMachine,     // a program for another kind of machine
  kCutShort,         // a program whose loadable parts lie past its end
  kOutOfRange,       // a row, column or colour out of range
  kTooLargeToStore,  // the troop number does not fit where it goes
  kNoMemoryForText,  // no memory left to keep an answer
  kNoMemoryToStart,  // no memory left to start the records program
  kBadRecordNumber,  // a record number below 1 or past 32 bits
  // In a folder of another user: a file that is neither that user's nor
  // safely the running user's own (a link of theirs could lead anywhere).
  kOtherUsersFile,
};

// The step of the run at which a failure arose; each step that can fail
// has its own fixed number. The report on the screen calls it "pgm-ctr".
using StepNumber = std::uint16_t;

// Only the numbers below 256 are said with the step they arose at.
constexpr bool carriesStep(ErrorNumber n) { return toInt(n) < 256; }

// The file an error is about, as named: the program's own names, or a
// program name of up to 255 characters.
inline constexpr std::size_t kMaxFileName = 255;
using FileName = FixedText<kMaxFileName>;

// Thrown by raiseError; the run attaches its step as the error leaves it.
struct RaisedError {
  ErrorNumber number;
  Reason reason = Reason::kSystemWords;
  int errnoValue = 0;  // the errno behind it, 0 when no call failed
  FileName file{};     // empty for none
  StepNumber step = 0;
};

[[noreturn]] inline void raiseError(RaisedError error) { throw error; }

// A failure that no call reported and no file is concerned in.
[[noreturn]] inline void raiseError(ErrorNumber number, Reason reason) {
  raiseError({number, reason});
}

}  // namespace errors
