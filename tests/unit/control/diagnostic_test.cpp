// The plain-language line on standard error after a failure report.

#include "control/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace control {
namespace {

using errors::ErrorNumber;

TEST(FailureDiagnostic, NamesTheFileTheReasonAndTheReport) {
  struct Case {
    const char* name;
    FailureFacts facts;
    const char* line;
  };
  const Case cases[] = {
      {"a call that failed on the record file",
       {ErrorNumber::kAccessDenied, 1, EACCES, "/home/troop/records"},
       "talvocfg: TALVO.CFG: Permission denied (error 75 at step 1)"},
      {"a rule of the program's own, for root's open too",
       {ErrorNumber::kAccessDenied, 1, EACCES, "/r", "read-only: no write permission bit set"},
       "talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)"},
      {"a FIFO or device in the record file's place",
       {ErrorNumber::kAccessDenied, 1, 0, "/r"},
       "talvocfg: TALVO.CFG: not a regular file (error 75 at step 1)"},
      {"the write of the record",
       {ErrorNumber::kPlatformFailure, 12, ENOSPC, ""},
       "talvocfg: TALVO.CFG: No space left on device (error 51 at step 12)"},
      {"another process's lock on the record file",
       {ErrorNumber::kPlatformFailure, 12, EWOULDBLOCK, ""},
       "talvocfg: TALVO.CFG: another process holds a lock on it (error 51 at step 12)"},
      {"no records program in the folder",
       {ErrorNumber::kFileNotFound, 13, ENOENT, "/home/troop/records"},
       "talvocfg: talvo.exe: not found in /home/troop/records (error 53 at step 13)"},
      {"no records program, the folder unknown",
       {ErrorNumber::kFileNotFound, 13, ENOENT, ""},
       "talvocfg: talvo.exe: not found in the current folder (error 53 at step 13)"},
      {"a records program that may not be run",
       {ErrorNumber::kAccessDenied, 13, EACCES, "/r"},
       "talvocfg: talvo.exe: Permission denied (error 75 at step 13)"},
      {"not a program: clearer than the system's words",
       {ErrorNumber::kNotAProgram, 13, ENOEXEC, "/r"},
       "talvocfg: talvo.exe: not a program for this machine (error 206 at step 13)"},
      {"no system cause: a sentence of its own",
       {ErrorNumber::kOverflow, 5, 0, "/r"},
       "talvocfg: the troop number is too large to be stored (error 6 at step 5)"},
      {"a number from 256 up has no step",
       {ErrorNumber::kProgramTooBig, 13, E2BIG, "/r"},
       "talvocfg: talvo.exe: Argument list too long (error 258)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureDiagnostic(c.facts), c.line);
  }
}

}  // namespace
}  // namespace control
