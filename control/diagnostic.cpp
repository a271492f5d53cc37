/*
 * Builds the one-line message for a raised error: the subject if there is one, a phrase, then the
 * number and usually the step. reasonText takes the phrase from the reason, or from the errno in
 * cause when the reason is kSystemWords.
 */
#include "control/diagnostic.hpp"

#include <cstring>

namespace control {
namespace {

using errors::Reason;

std::string reasonText(const errors::RaisedError& error, std::string_view folder) {
  // Without a default case, compilers that warn about unhandled enumerators point out a new
  // Reason; one left without a case would get the errno wording below.
  switch (error.reason) {
    case Reason::kSystemWords:
      break;
    case Reason::kNotRegularFile:
      return "not a regular file";
    case Reason::kReadOnly:
      return "read-only: no write permission bit set";
    case Reason::kLockHeld:
      return "another process holds a lock on it";
    case Reason::kNotInFolder:
      if (folder.empty()) return "not found in the current folder";
      return "not found in " + std::string(folder);
    case Reason::kNotAProgram:
      return "not a program for this machine";
    case Reason::kOtherMachine:
      return "a program for another kind of machine";
    case Reason::kCutShort:
      return "the program file is cut short: its parts lie past its end";
    case Reason::kOutOfRange:
      return "a row, column or colour out of range";
    case Reason::kTooLargeToStore:
      return "the troop number is too large to be stored";
    case Reason::kNoMemoryForText:
      return "no memory left to keep an answer";
    case Reason::kBadRecordNumber:
      return "no record of that number";
  }
  // A call that failed without an errno has no words of the system's.
  if (error.cause == 0) return "a system failure without a number of its own";
  // The returned std::string copies the characters, so a later strerror call cannot change the
  // message.
  return std::strerror(error.cause);
}

}  // namespace

std::string failureDiagnostic(const errors::RaisedError& error, std::string_view folder) {
  const int number = errors::toInt(error.number);
  std::string line = "talvocfg: ";
  if (!error.subject.empty()) line += error.subject + ": ";
  line += reasonText(error, folder);
  line += " (error " + std::to_string(number);
  // Numbers from 256 up leave the step out: 75 at position 1 gives "(error 75 at step 1)", 256
  // just "(error 256)".
  if (number < 256) line += " at step " + std::to_string(error.position);
  line += ')';
  return line;
}

}  // namespace control
