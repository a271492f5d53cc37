#include "control/diagnostic.hpp"

#include <cerrno>
#include <cstring>

namespace control {
namespace {

using errors::ErrorNumber;
using errors::toInt;

// The steps at which the run works on a file, and the file's name.
std::string_view subjectOf(ProgramPosition position) {
  switch (position) {
    case 1:
    case 12:
      return "TALVO.CFG";
    case 13:
      return "talvo.exe";
    default:
      return {};
  }
}

// What a failure without a system cause means, or what a cause means
// better than the system's own words.
std::string_view sentenceFor(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kInvalidValue:
      return "the program file is cut short: its parts lie past its end";
    case ErrorNumber::kOverflow:
      return "the troop number is too large to be stored";
    case ErrorNumber::kOutOfMemory:
      return "out of memory";
    case ErrorNumber::kNoRoomForText:
      return "no memory left to keep an answer";
    case ErrorNumber::kOtherEdition:
      return "a program for another kind of machine";
    case ErrorNumber::kNotAProgram:
      return "not a program for this machine";
    case ErrorNumber::kProgramTooBig:
      return "too big to start, or its arguments too long";
    case ErrorNumber::kFileNotFound:
      return "not found";
    case ErrorNumber::kAccessDenied:
      return "access denied";
    case ErrorNumber::kPathNotFound:
      return "path not found";
    case ErrorNumber::kTooManyFiles:
      return "too many files open";
    case ErrorNumber::kWriteProtected:
      return "the medium is write-protected";
    case ErrorNumber::kMediumError:
      return "a read or write fault of the medium";
    default:
      return "a system failure without a number of its own";
  }
}

std::string reasonFor(const FailureFacts& facts, std::string_view subject) {
  if (!facts.rule.empty()) return std::string(facts.rule);
  const bool startingProgram = subject == "talvo.exe";
  if (startingProgram && facts.cause == ENOENT) {
    if (facts.folder.empty()) return "not found in the current folder";
    return "not found in " + std::string(facts.folder);
  }
  // Refused before any call could fail: a device, a FIFO or a socket in
  // the record file's place.
  if (facts.cause == 0 && facts.number == ErrorNumber::kAccessDenied && subject == "TALVO.CFG") {
    return "not a regular file";
  }
  // The system's words ("Resource temporarily unavailable") do not say why.
  if (facts.cause == EWOULDBLOCK && subject == "TALVO.CFG") {
    return "another process holds a lock on it";
  }
  // The kinds of program refused have clearer words than the system's.
  if (facts.cause == 0 || (startingProgram && (facts.number == ErrorNumber::kNotAProgram ||
                                               facts.number == ErrorNumber::kOtherEdition))) {
    return std::string(sentenceFor(facts.number));
  }
  return std::strerror(facts.cause);
}

}  // namespace

std::string failureDiagnostic(const FailureFacts& facts) {
  const std::string_view subject = subjectOf(facts.position);
  std::string line = "talvocfg: ";
  if (!subject.empty()) line += std::string(subject) + ": ";
  line += reasonFor(facts, subject);
  line += " (error " + std::to_string(toInt(facts.number));
  if (toInt(facts.number) < 256) line += " at step " + std::to_string(facts.position);
  line += ')';
  return line;
}

}  // namespace control
