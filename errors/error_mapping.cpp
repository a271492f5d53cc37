#include "errors/error_mapping.hpp"

#include <array>
#include <cerrno>
#include <optional>

namespace errors {
namespace {

// A file-service code that no row of the mapping lists, so that it ends up
// as "a platform failure without a number of its own".
constexpr int kUnlistedCode = 0;

// One errno the program tells apart: the failure a file call failing so
// counts as, and the number when a program cannot be started (none: as for
// a file call).
struct ErrnoRow {
  int errnoValue;
  FailureKind kind;
  int code;  // in the code set of `kind`
  std::optional<ErrorNumber> onStart;
};

constexpr FailureKind kFile = FailureKind::kFileService;
constexpr FailureKind kDevice = FailureKind::kDevice;

// Every errno the program tells apart; anything else is unlisted.
constexpr std::array kErrnoRows{
    // ENOENT is also "path not found" when a folder on the way is missing.
    ErrnoRow{ENOENT, kFile, file_service::kFileNotFound, ErrorNumber::kFileNotFound},
    ErrnoRow{ENOTDIR, kFile, file_service::kPathNotFound, {}},
    ErrnoRow{ENAMETOOLONG, kFile, file_service::kPathNotFound, {}},
    ErrnoRow{ELOOP, kFile, file_service::kPathNotFound, {}},
    ErrnoRow{EMFILE, kFile, file_service::kTooManyOpenFiles, {}},
    ErrnoRow{ENFILE, kFile, file_service::kTooManyOpenFiles, {}},
    ErrnoRow{EACCES, kFile, file_service::kAccessDenied, ErrorNumber::kAccessDenied},
    ErrnoRow{EPERM, kFile, file_service::kAccessDenied, {}},
    ErrnoRow{EISDIR, kFile, file_service::kAccessDenied, {}},
    ErrnoRow{ETXTBSY, kFile, file_service::kAccessDenied, ErrorNumber::kAccessDenied},
    ErrnoRow{EBADF, kFile, file_service::kInvalidHandle, {}},
    // Out of memory for a file call; a program that does not fit is 258.
    ErrnoRow{ENOMEM, kFile, file_service::kInsufficientMemory, ErrorNumber::kProgramTooBig},
    ErrnoRow{EXDEV, kFile, file_service::kNotSameDevice, {}},
    // A full disk, an exhausted quota or a file-size limit has no number of
    // its own.
    ErrnoRow{ENOSPC, kFile, kUnlistedCode, {}},
    ErrnoRow{EDQUOT, kFile, kUnlistedCode, {}},
    ErrnoRow{EFBIG, kFile, kUnlistedCode, {}},
    ErrnoRow{EROFS, kDevice, device::kWriteProtected, {}},
    // The errno does not say which way the transfer went; the write paths
    // of the file layer report a write fault instead (the same number).
    ErrnoRow{EIO, kDevice, device::kReadFault, {}},
    ErrnoRow{ENXIO, kDevice, device::kDriveNotReady, {}},
    ErrnoRow{ENODEV, kDevice, device::kDriveNotReady, {}},
    ErrnoRow{EBUSY, kDevice, device::kSharingViolation, {}},
    // Another process holds a lock on the file (EAGAIN is the same value).
    ErrnoRow{EWOULDBLOCK, kDevice, device::kLockViolation, {}},
    // Only starting a program meets these.
    ErrnoRow{ENOEXEC, kFile, kUnlistedCode, ErrorNumber::kNotAProgram},
    ErrnoRow{E2BIG, kFile, kUnlistedCode, ErrorNumber::kProgramTooBig},
};

// The row of `errnoValue`, or nullptr for an errno the program does not
// tell apart.
const ErrnoRow* findErrno(int errnoValue) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.errnoValue == errnoValue) return &row;
  }
  return nullptr;
}

struct CodeRow {
  int code;
  ErrorNumber number;
};

// File-service codes with a number of their own; every other code is 51.
constexpr std::array kFileServiceRows{
    CodeRow{file_service::kFileNotFound, ErrorNumber::kFileNotFound},
    CodeRow{file_service::kPathNotFound, ErrorNumber::kPathNotFound},
    CodeRow{file_service::kTooManyOpenFiles, ErrorNumber::kTooManyFiles},
    CodeRow{file_service::kAccessDenied, ErrorNumber::kAccessDenied},
    CodeRow{file_service::kInsufficientMemory, ErrorNumber::kOutOfMemory},
    CodeRow{file_service::kInvalidDrive, ErrorNumber::kFileNotFound},
    CodeRow{file_service::kRemoveCurrentDirectory, ErrorNumber::kAccessDenied},
    CodeRow{file_service::kNotSameDevice, ErrorNumber::kNotSameDevice},
    CodeRow{file_service::kNoMoreFiles, ErrorNumber::kFileNotFound},
};

// Every device code, 0 to 15.
constexpr std::array kDeviceRows{
    CodeRow{device::kWriteProtected, ErrorNumber::kWriteProtected},
    CodeRow{device::kUnknownUnit, ErrorNumber::kDeviceFailure},
    CodeRow{device::kDriveNotReady, ErrorNumber::kDriveNotReady},
    CodeRow{device::kUnknownCommand, ErrorNumber::kPlatformFailure},
    CodeRow{device::kDataError, ErrorNumber::kMediumError},
    CodeRow{device::kBadRequestLength, ErrorNumber::kPlatformFailure},
    CodeRow{device::kSeekError, ErrorNumber::kMediumError},
    CodeRow{device::kUnknownMedia, ErrorNumber::kMediumError},
    CodeRow{device::kSectorNotFound, ErrorNumber::kMediumError},
    CodeRow{device::kOutOfPaper, ErrorNumber::kOutOfPaper},
    CodeRow{device::kWriteFault, ErrorNumber::kMediumError},
    CodeRow{device::kReadFault, ErrorNumber::kMediumError},
    CodeRow{device::kGeneralFailure, ErrorNumber::kDeviceFailure},
    CodeRow{device::kSharingViolation, ErrorNumber::kPlatformFailure},
    CodeRow{device::kLockViolation, ErrorNumber::kPlatformFailure},
    CodeRow{device::kInvalidDiskChange, ErrorNumber::kPlatformFailure},
};

template <std::size_t N>
ErrorNumber lookUp(const std::array<CodeRow, N>& rows, int code) {
  for (const CodeRow& row : rows) {
    if (row.code == code) return row.number;
  }
  return ErrorNumber::kPlatformFailure;
}

}  // namespace

PlatformFailure classifyErrno(int errnoValue) {
  const ErrnoRow* row = findErrno(errnoValue);
  if (row == nullptr) return {FailureKind::kFileService, kUnlistedCode, errnoValue};
  return {row->kind, row->code, errnoValue};
}

ErrorNumber platformErrorNumber(PlatformFailure failure) {
  return failure.kind == FailureKind::kDevice ? lookUp(kDeviceRows, failure.code)
                                              : lookUp(kFileServiceRows, failure.code);
}

ErrorNumber startFailureNumber(PlatformFailure asFileCall) {
  const ErrnoRow* row = findErrno(asFileCall.errnoValue);
  if (row != nullptr && row->onStart) return *row->onStart;
  return platformErrorNumber(asFileCall);
}

void raisePlatformFailure(PlatformFailure failure) {
  raiseError(platformErrorNumber(failure), failure.errnoValue);
}

}  // namespace errors
