#include "errors/error_mapping.hpp"

#include <array>
#include <cerrno>

namespace errors {
namespace {

struct ErrnoRow {
  int errnoValue;
  ErrorNumber onFileCall;
  ErrorNumber onStart;
};

constexpr ErrorNumber k51 = ErrorNumber::kPlatformFailure;

// Every errno with a number other than 51 in either column. A full disk,
// an exhausted quota, a file-size limit (ENOSPC, EDQUOT, EFBIG) and a lock
// held elsewhere (EWOULDBLOCK) have no number of their own.
constexpr std::array kErrnoRows{
    // A missing folder on the way is path not found on a file call.
    ErrnoRow{ENOENT, ErrorNumber::kFileNotFound, ErrorNumber::kFileNotFound},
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
    ErrnoRow{ENOEXEC, k51, ErrorNumber::kNotAProgram},
    ErrnoRow{E2BIG, k51, ErrorNumber::kProgramTooBig},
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

void raiseCallFailure(CallFailure failure, std::string_view subject, Reason reason) {
  raiseError({fileCallErrorNumber(failure), reason, failure.errnoValue, subject});
}

}  // namespace errors
