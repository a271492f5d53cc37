#include "control/diagnostic.hpp"

#include <array>
#include <cstring>

namespace control {
namespace {

using errors::Reason;

// The system's words for an errno, from what strerror_r gave. GNU's gives
// them (its own text, or written into the buffer for an errno it does not
// know); the POSIX one writes them into the buffer. Neither needs the heap,
// which strerror does for an errno it does not know. One of the two is
// used, as the C library declares it.
[[maybe_unused]] std::string_view systemWords(const char* given, const char* /*buffer*/) {
  return given;
}
[[maybe_unused]] std::string_view systemWords(int failed, const char* buffer) {
  return failed == 0 ? buffer : "";
}

void appendReason(DiagnosticLine& line, const errors::RaisedError& error, std::string_view folder) {
  switch (error.reason) {
    case Reason::kSystemWords:
      break;
    case Reason::kNotRegularFile:
      line.append("not a regular file");
      return;
    case Reason::kReadOnly:
      line.append("read-only: no write permission bit set");
      return;
    case Reason::kLockHeld:
      line.append("another process holds a lock on it");
      return;
    case Reason::kNotInFolder:
      if (folder.empty()) {
        line.append("not found in the current folder");
      } else {
        line.append("not found in ").append(folder);
      }
      return;
    case Reason::kNotAProgram:
      line.append("not a program for this machine");
      return;
    case Reason::kOtherMachine:
      line.append("a program for another kind of machine");
      return;
    case Reason::kCutShort:
      line.append("the program file is cut short: its parts lie past its end");
      return;
    case Reason::kOutOfRange:
      line.append("a row, column or colour out of range");
      return;
    case Reason::kTooLargeToStore:
      line.append("the troop number is too large to be stored");
      return;
    case Reason::kNoMemoryForText:
      line.append("no memory left to keep an answer");
      return;
    case Reason::kNoMemoryToStart:
      line.append("no memory left to start it");
      return;
    case Reason::kBadRecordNumber:
      line.append("no record of that number");
      return;
    case Reason::kOtherUsersFile:
      line.append("a link or a file of another user in that user's folder");
      return;
  }
  // A call that failed without an errno has no words of the system's.
  if (error.errnoValue == 0) {
    line.append("a system failure without a number of its own");
    return;
  }
  appendSystemWords(line, error.errnoValue);
}

}  // namespace

void startDiagnostic(DiagnosticLine& line) {
  line.clear();
  line.append("talvocfg: ");
}

void appendSystemWords(DiagnosticLine& line, int errnoValue) {
  std::array<char, 128> buffer{};
  line.append(systemWords(strerror_r(errnoValue, buffer.data(), buffer.size()), buffer.data()));
}

void composeFailureDiagnostic(const errors::RaisedError& error, std::string_view folder,
                              DiagnosticLine& line) {
  startDiagnostic(line);
  if (!error.file.empty()) line.append(error.file.view()).append(": ");
  appendReason(line, error, folder);
  line.append(" (error ").appendNumber(errors::toInt(error.number));
  if (errors::carriesStep(error.number)) line.append(" at step ").appendNumber(error.step);
  line.append(')');
}

}  // namespace control
