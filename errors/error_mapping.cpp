#include "errors/error_mapping.hpp"

#include <array>
#include <cerrno>

namespace errors {
namespace {

// A file-service code that no row of the mapping lists, so that it ends up
// as "a platform failure without a number of its own".
constexpr int kUnlistedCode = 0;

constexpr PlatformFailure fileFailure(int code, int errnoValue) {
  return {FailureKind::kFileService, code, errnoValue};
}
constexpr PlatformFailure deviceFailure(int code, int errnoValue) {
  return {FailureKind::kDevice, code, errnoValue};
}

// Every errno the program tells apart; anything else is unlisted.
constexpr std::array kErrnoRows{
    // ENOENT is also "path not found" when a folder on the way is missing.
    ErrnoRow{ENOENT, "ENOENT", fileFailure(file_service::kFileNotFound, ENOENT),
             ErrorNumber::kFileNotFound},
    ErrnoRow{ENOTDIR, "ENOTDIR", fileFailure(file_service::kPathNotFound, ENOTDIR), {}},
    ErrnoRow{
        ENAMETOOLONG, "ENAMETOOLONG", fileFailure(file_service::kPathNotFound, ENAMETOOLONG), {}},
    ErrnoRow{ELOOP, "ELOOP", fileFailure(file_service::kPathNotFound, ELOOP), {}},
    ErrnoRow{EMFILE, "EMFILE", fileFailure(file_service::kTooManyOpenFiles, EMFILE), {}},
    ErrnoRow{ENFILE, "ENFILE", fileFailure(file_service::kTooManyOpenFiles, ENFILE), {}},
    ErrnoRow{EACCES, "EACCES", fileFailure(file_service::kAccessDenied, EACCES),
             ErrorNumber::kAccessDenied},
    ErrnoRow{EPERM, "EPERM", fileFailure(file_service::kAccessDenied, EPERM), {}},
    ErrnoRow{EISDIR, "EISDIR", fileFailure(file_service::kAccessDenied, EISDIR), {}},
    ErrnoRow{ETXTBSY, "ETXTBSY", fileFailure(file_service::kAccessDenied, ETXTBSY),
             ErrorNumber::kAccessDenied},
    ErrnoRow{EBADF, "EBADF", fileFailure(file_service::kInvalidHandle, EBADF), {}},
    // Out of memory for a file call; a program that does not fit is 258.
    ErrnoRow{ENOMEM, "ENOMEM", fileFailure(file_service::kInsufficientMemory, ENOMEM),
             ErrorNumber::kProgramTooBig},
    ErrnoRow{EXDEV, "EXDEV", fileFailure(file_service::kNotSameDevice, EXDEV), {}},
    // A full disk, an exhausted quota or a file-size limit has no number of
    // its own.
    ErrnoRow{ENOSPC, "ENOSPC", fileFailure(kUnlistedCode, ENOSPC), {}},
    ErrnoRow{EDQUOT, "EDQUOT", fileFailure(kUnlistedCode, EDQUOT), {}},
    ErrnoRow{EFBIG, "EFBIG", fileFailure(kUnlistedCode, EFBIG), {}},
    ErrnoRow{EROFS, "EROFS", deviceFailure(device::kWriteProtected, EROFS), {}},
    // The errno does not say which way the transfer went; the write paths
    // of the file layer report a write fault instead (the same number).
    ErrnoRow{EIO, "EIO", deviceFailure(device::kReadFault, EIO), {}},
    ErrnoRow{ENXIO, "ENXIO", deviceFailure(device::kDriveNotReady, ENXIO), {}},
    ErrnoRow{ENODEV, "ENODEV", deviceFailure(device::kDriveNotReady, ENODEV), {}},
    ErrnoRow{EBUSY, "EBUSY", deviceFailure(device::kSharingViolation, EBUSY), {}},
    // Only starting a program meets these.
    ErrnoRow{ENOEXEC, "ENOEXEC", fileFailure(kUnlistedCode, ENOEXEC), ErrorNumber::kNotAProgram},
    ErrnoRow{E2BIG, "E2BIG", fileFailure(kUnlistedCode, E2BIG), ErrorNumber::kProgramTooBig},
};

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

const ErrnoRow* findErrno(int errnoValue) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.errnoValue == errnoValue) return &row;
  }
  return nullptr;
}

PlatformFailure classifyErrno(int errnoValue) {
  const ErrnoRow* row = findErrno(errnoValue);
  return row != nullptr ? row->failure : fileFailure(kUnlistedCode, errnoValue);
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
