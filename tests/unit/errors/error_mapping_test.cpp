// The error numbers that failed calls end the run with: the failures a
// user meets, each with the number a file call gives and the number a
// failed start of the records program gives.

#include "errors/error_mapping.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using errors::ErrorNumber;

// Feeds errno values to the mapping functions and compares the error numbers and reasons that come
// out. The same errno can end in different numbers for a file call and for a start, so the tables
// hold the expected result of each side by side. A failure is passed as an errno with an optional
// folderMissing flag, and a CallPurpose selects which mapping applies. The raising test then
// checks that the thrown RaisedError carries the same results together with the file name.
TEST(ErrnoTable, TheFailuresAUserMeets) {
  struct Case {
    const char* failure;
    int errnoValue;
    ErrorNumber onFileCall;
    ErrorNumber onStart;
  };
  // Most rows agree in both columns; ENOMEM, ENOEXEC and E2BIG are the ones that differ. The last
  // two rows, 0 and 100000, require an answer for values that are no known errno, so the mapping
  // must not use errno as an unchecked index.
  const Case cases[] = {
      {"no such file", ENOENT, ErrorNumber::kFileNotFound, ErrorNumber::kFileNotFound},
      {"a file on the way is no folder", ENOTDIR, ErrorNumber::kPathNotFound,
       ErrorNumber::kPathNotFound},
      {"symbolic links that loop", ELOOP, ErrorNumber::kPathNotFound, ErrorNumber::kPathNotFound},
      {"a name too long", ENAMETOOLONG, ErrorNumber::kPathNotFound, ErrorNumber::kPathNotFound},
      {"no permission", EACCES, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
      {"not permitted", EPERM, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
      {"a folder", EISDIR, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
      {"a program being written", ETXTBSY, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
      {"no descriptor left in the process", EMFILE, ErrorNumber::kTooManyFiles,
       ErrorNumber::kTooManyFiles},
      {"none left in the system", ENFILE, ErrorNumber::kTooManyFiles, ErrorNumber::kTooManyFiles},
      {"a read-only file system", EROFS, ErrorNumber::kWriteProtected,
       ErrorNumber::kWriteProtected},
      {"an input/output error", EIO, ErrorNumber::kMediumError, ErrorNumber::kMediumError},
      {"a device without its device", ENXIO, ErrorNumber::kDriveNotReady,
       ErrorNumber::kDriveNotReady},
      {"no such device", ENODEV, ErrorNumber::kDriveNotReady, ErrorNumber::kDriveNotReady},
      {"across file systems", EXDEV, ErrorNumber::kNotSameDevice, ErrorNumber::kNotSameDevice},
      // Memory: short for a call, or too little for the program.
      {"out of memory", ENOMEM, ErrorNumber::kOutOfMemory, ErrorNumber::kProgramTooBig},
      // Only a start tells these apart.
      {"not a format the kernel runs", ENOEXEC, ErrorNumber::kPlatformFailure,
       ErrorNumber::kNotAProgram},
      {"arguments too long", E2BIG, ErrorNumber::kPlatformFailure, ErrorNumber::kProgramTooBig},
      // No number of their own.
      {"a full disk", ENOSPC, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"a quota used up", EDQUOT, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"a file-size limit", EFBIG, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"a lock held elsewhere", EWOULDBLOCK, ErrorNumber::kPlatformFailure,
       ErrorNumber::kPlatformFailure},
      {"a busy device", EBUSY, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"a closed descriptor", EBADF, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"a file that exists", EEXIST, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"an invalid argument", EINVAL, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"no errno at all", 0, ErrorNumber::kPlatformFailure, ErrorNumber::kPlatformFailure},
      {"an errno past any known", 100000, ErrorNumber::kPlatformFailure,
       ErrorNumber::kPlatformFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Leaving the flag out means the folder is not known to be missing: ENOENT then gives
    // kFileNotFound. The start mapping takes the bare errno and has no such flag.
    EXPECT_EQ(errors::fileCallErrorNumber({c.errnoValue}), c.onFileCall);
    EXPECT_EQ(errors::startErrorNumber(c.errnoValue), c.onStart);
  }
}

// The system reports ENOENT both for a missing file and for a missing folder on the way to it, so
// the errno alone cannot separate the two and the caller has to say which it was.
TEST(ErrnoTable, AMissingFolderIsPathNotFoundOnAFileCallOnly) {
  EXPECT_EQ(errors::fileCallErrorNumber({ENOENT, /*folderMissing=*/true}),
            ErrorNumber::kPathNotFound);
  // Said only of ENOENT, it changes nothing else.
  EXPECT_EQ(errors::fileCallErrorNumber({EACCES, /*folderMissing=*/true}),
            ErrorNumber::kAccessDenied);
}

TEST(RaiseCallFailure, CarriesTheNumberTheCauseTheFileAndTheReason) {
  // The exception is caught by hand because its fields are checked, not just its type.
  try {
    errors::raiseCallFailure({ENOENT, /*folderMissing=*/true}, errors::CallPurpose::kFile,
                             "TALVO.CFG");
    // FAIL leaves the test at once, so a call that returns without throwing cannot pass unnoticed.
    FAIL() << "nothing raised";
  } catch (const errors::RaisedError& error) {
    // The flag has to survive the way through raiseCallFailure: without it the number would be
    // kFileNotFound. The original errno is kept beside the mapped number.
    EXPECT_EQ(error.number, ErrorNumber::kPathNotFound);
    EXPECT_EQ(error.errnoValue, ENOENT);
    EXPECT_EQ(error.file.view(), "TALVO.CFG");
    EXPECT_EQ(error.reason, errors::Reason::kSystemWords);
  }
  try {
    errors::raiseCallFailure({EWOULDBLOCK}, errors::CallPurpose::kFile, "TALVO.CFG");
    FAIL() << "nothing raised";
  } catch (const errors::RaisedError& error) {
    // A full disk and a busy device share this number, so only the reason tells that a lock is
    // held.
    EXPECT_EQ(error.number, ErrorNumber::kPlatformFailure);
    EXPECT_EQ(error.reason, errors::Reason::kLockHeld);
  }
}

TEST(ErrnoTable, TheReasonComesFromTheTableForTheFileOrTheProgram) {
  using errors::CallPurpose;
  using errors::Reason;
  struct Case {
    const char* failure;
    int errnoValue;
    CallPurpose purpose;
    ErrorNumber number;
    Reason reason;
  };
  // Rows with the same errno show what the purpose changes. ENOENT keeps its number throughout,
  // but its reason is kSystemWords for the record file and kNotInFolder for the program.
  // EWOULDBLOCK gives kLockHeld only for the record file.
  const Case cases[] = {
      {"the record file missing", ENOENT, CallPurpose::kFile, ErrorNumber::kFileNotFound,
       Reason::kSystemWords},
      {"the program file missing", ENOENT, CallPurpose::kProgramFile, ErrorNumber::kFileNotFound,
       Reason::kNotInFolder},
      {"the program gone by its start", ENOENT, CallPurpose::kStart, ErrorNumber::kFileNotFound,
       Reason::kNotInFolder},
      {"a lock on the record file", EWOULDBLOCK, CallPurpose::kFile, ErrorNumber::kPlatformFailure,
       Reason::kLockHeld},
      {"a lock on the program file", EWOULDBLOCK, CallPurpose::kProgramFile,
       ErrorNumber::kPlatformFailure, Reason::kSystemWords},
      {"not a format the kernel runs", ENOEXEC, CallPurpose::kStart, ErrorNumber::kNotAProgram,
       Reason::kNotAProgram},
      {"arguments too long", E2BIG, CallPurpose::kStart, ErrorNumber::kProgramTooBig,
       Reason::kSystemWords},
      {"no permission on the program", EACCES, CallPurpose::kProgramFile,
       ErrorNumber::kAccessDenied, Reason::kSystemWords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Number and reason are looked up separately from the same pair, so a change to one mapping
    // must be matched in the other. For kStart the number has to follow the start column: ENOEXEC
    // gives kNotAProgram here, but kPlatformFailure on a file call.
    EXPECT_EQ(errors::errorNumberOf({c.errnoValue}, c.purpose), c.number);
    EXPECT_EQ(errors::reasonOf({c.errnoValue}, c.purpose), c.reason);
  }
}

}  // namespace
