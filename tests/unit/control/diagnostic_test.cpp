// The plain-language line on standard error after a failure report.

#include "control/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace control {
namespace {

using errors::ErrorNumber;
using errors::Reason;

// The expected line is the program's name, the file concerned, the reason, and the error number
// with its step. Without a file the name and its colon are left out, and error 258 shows no step
// although step 13 is passed in.
TEST(FailureDiagnostic, NamesTheFileTheReasonAndTheReport) {
  struct Case {
    const char* name;
    // The values are the error number, the reason, the errno value, the file and the step. The
    // errno value supplies the wording only under kSystemWords: EACCES gives "Permission denied"
    // there but is passed over under kReadOnly. An errno of 0 under kSystemWords gets a fixed
    // sentence.
    errors::RaisedError error;
    // Shows up in the text only for kNotInFolder; an empty folder then reads "the current folder".
    const char* folder;
    // Compared as a whole, so the system's wording has to match too: these cases expect the C
    // library's English messages, such as "No space left on device" for ENOSPC.
    const char* line;
  };
  const Case cases[] = {
      {"a call that failed on the record file",
       {ErrorNumber::kAccessDenied, Reason::kSystemWords, EACCES, "TALVO.CFG", 1},
       "/home/troop/records",
       "talvocfg: TALVO.CFG: Permission denied (error 75 at step 1)"},
      {"a rule of the program's own, for root's open too",
       {ErrorNumber::kAccessDenied, Reason::kReadOnly, EACCES, "TALVO.CFG", 1},
       "/r",
       "talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)"},
      {"a FIFO or device in the record file's place",
       {ErrorNumber::kAccessDenied, Reason::kNotRegularFile, 0, "TALVO.CFG", 1},
       "/r",
       "talvocfg: TALVO.CFG: not a regular file (error 75 at step 1)"},
      {"a record file made read-only during the run",
       {ErrorNumber::kAccessDenied, Reason::kReadOnly, EACCES, "TALVO.CFG", 12},
       "/r",
       "talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 12)"},
      {"the write of the record",
       {ErrorNumber::kPlatformFailure, Reason::kSystemWords, ENOSPC, "TALVO.CFG", 12},
       "",
       "talvocfg: TALVO.CFG: No space left on device (error 51 at step 12)"},
      {"a failed call without an errno",
       {ErrorNumber::kPlatformFailure, Reason::kSystemWords, 0, "TALVO.CFG", 12},
       "",
       "talvocfg: TALVO.CFG: a system failure without a number of its own (error 51 at step 12)"},
      {"another process's lock on the record file",
       {ErrorNumber::kPlatformFailure, Reason::kLockHeld, EWOULDBLOCK, "TALVO.CFG", 12},
       "",
       "talvocfg: TALVO.CFG: another process holds a lock on it (error 51 at step 12)"},
      {"no records program in the folder",
       {ErrorNumber::kFileNotFound, Reason::kNotInFolder, ENOENT, "talvo.exe", 13},
       "/home/troop/records",
       "talvocfg: talvo.exe: not found in /home/troop/records (error 53 at step 13)"},
      {"no records program, the folder unknown",
       {ErrorNumber::kFileNotFound, Reason::kNotInFolder, ENOENT, "talvo.exe", 13},
       "",
       "talvocfg: talvo.exe: not found in the current folder (error 53 at step 13)"},
      {"a records program that may not be run",
       {ErrorNumber::kAccessDenied, Reason::kSystemWords, EACCES, "talvo.exe", 13},
       "/r",
       "talvocfg: talvo.exe: Permission denied (error 75 at step 13)"},
      {"not a program: clearer than the system's words",
       {ErrorNumber::kNotAProgram, Reason::kNotAProgram, ENOEXEC, "talvo.exe", 13},
       "/r",
       "talvocfg: talvo.exe: not a program for this machine (error 206 at step 13)"},
      {"no file concerned: no name",
       {ErrorNumber::kOverflow, Reason::kTooLargeToStore, 0, "", 5},
       "/r",
       "talvocfg: the troop number is too large to be stored (error 6 at step 5)"},
      {"a number from 256 up has no step",
       {ErrorNumber::kProgramTooBig, Reason::kSystemWords, E2BIG, "talvo.exe", 13},
       "/r",
       "talvocfg: talvo.exe: Argument list too long (error 258)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line starts with old text so that the comparison below also shows that composing
    // replaces the content and does not add to it.
    DiagnosticLine line("left from before");
    composeFailureDiagnostic(c.error, c.folder, line);
    EXPECT_EQ(line.view(), c.line);
  }
}

}  // namespace
}  // namespace control
