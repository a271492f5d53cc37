#include "errors/error_mapping.hpp"

#include <array>
#include <cerrno>

namespace errors {
namespace {

struct ErrnoRow {
  int errnoValue;
  ErrorNumber onFileCall;
  ErrorNumber onStart;
  Reason aboutFile = Reason::kSystemWords;     // said of the record file
  Reason aboutProgram = Reason::kSystemWords;  // said of the program, its file's calls too
};

constexpr ErrorNumber k51 = ErrorNumber::kPlatformFailure;

// Every errno with a number other than 51 in either column, or a reason
// other than the system's words. A full disk, an exhausted quota and a
// file-size limit (ENOSPC, EDQUOT, EFBIG) have no number of their own.
constexpr std::array kErrnoRows{
    // A missing folder on the way is path not found on a file call. A
    // program is looked for in one folder only: the line names it.
    ErrnoRow{ENOENT, ErrorNumber::kFileNotFound, ErrorNumber::kFileNotFound, Reason::kSystemWords,
             Reason::kNotInFolder},
    ErrnoRow{ENOTDIR, ErrorNumber::kPathNotFound, ErrorNumber::kPathNotFound},
    ErrnoRow{ENAMETOOLONG, ErrorNumber::kPathNotFound, ErrorNumber::kPathNotFound},
    ErrnoRow{ELOOP, ErrorNumber::kPathNotFound, ErrorNumber::kPathNotFound},
    ErrnoRow{EMFILE, ErrorNumber::kTooManyFiles, ErrorNumber::kTooManyFiles},
    ErrnoRow{ENFILE, ErrorNumber::kTooManyFiles, ErrorNumber::kTooManyFiles},
    ErrnoRow{EACCES, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
    ErrnoRow{EPERM, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
    ErrnoRow{EISDIR, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
    ErrnoRow{ETXTBSY, ErrorNumber::kAccessDenied, ErrorNumber::kAccessDenied},
    // Out of memory for a file call; a program that does not fit.
    ErrnoRow{ENOMEM, ErrorNumber::kOutOfMemory, ErrorNumber::kProgramTooBig},
    ErrnoRow{EXDEV, ErrorNumber::kNotSameDevice, ErrorNumber::kNotSameDevice},
    ErrnoRow{EROFS, ErrorNumber::kWriteProtected, ErrorNumber::kWriteProtected},
    // A read fault or a write fault alike.
    ErrnoRow{EIO, ErrorNumber::kMediumError, ErrorNumber::kMediumError},
    ErrnoRow{ENXIO, ErrorNumber::kDriveNotReady, ErrorNumber::kDriveNotReady},
    ErrnoRow{ENODEV, ErrorNumber::kDriveNotReady, ErrorNumber::kDriveNotReady},
    // Only starting a program meets these.
    ErrnoRow{ENOEXEC, k51, ErrorNumber::kNotAProgram, Reason::kSystemWords, Reason::kNotAProgram},
    ErrnoRow{E2BIG, k51, ErrorNumber::kProgramTooBig},
    // Another process's lock: the one a write waits for, or a mandatory
    // lock on a read or a write. The system's words ("Resource temporarily
    // unavailable") do not say so.
    ErrnoRow{EWOULDBLOCK, k51, k51, Reason::kLockHeld},
};

constexpr ErrnoRow kUnlisted{0, k51, k51};

const ErrnoRow& rowOf(int errnoValue) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.errnoValue == errnoValue) return row;
  }
  return kUnlisted;
}

}  // namespace

ErrorNumber fileCallErrorNumber(CallFailure failure) {
  if (failure.errnoValue == ENOENT && failure.folderMissing) return ErrorNumber::kPathNotFound;
  return rowOf(failure.errnoValue).onFileCall;
}

ErrorNumber startErrorNumber(int errnoValue) { return rowOf(errnoValue).onStart; }

ErrorNumber errorNumberOf(CallFailure failure, CallPurpose purpose) {
  return purpose == CallPurpose::kStart ? startErrorNumber(failure.errnoValue)
                                        : fileCallErrorNumber(failure);
}

Reason reasonOf(CallFailure failure, CallPurpose purpose) {
  const ErrnoRow& row = rowOf(failure.errnoValue);
  return purpose == CallPurpose::kFile ? row.aboutFile : row.aboutProgram;
}

void raiseCallFailure(CallFailure failure, CallPurpose purpose, std::string_view file) {
  raiseError(
      {errorNumberOf(failure, purpose), reasonOf(failure, purpose), failure.errnoValue, file});
}

}  // namespace errors
