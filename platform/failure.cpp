#include "platform/failure.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

namespace platform {
namespace {

// A file-service code that no row of the error mapping lists, so that it
// ends up as "a platform failure without a number of its own".
constexpr int kUnlistedCode = 0;

struct ErrnoRow {
  int errnoValue;
  FailureKind kind;
  int code;
};

constexpr FailureKind kFile = FailureKind::kFileService;
constexpr FailureKind kDev = FailureKind::kDevice;

// Every errno the program distinguishes; anything else is unlisted.
constexpr std::array kErrnoRows{
    ErrnoRow{ENOENT, kFile, file_service::kFileNotFound},  // or path not found, below
    ErrnoRow{ENOTDIR, kFile, file_service::kPathNotFound},
    ErrnoRow{ENAMETOOLONG, kFile, file_service::kPathNotFound},
    ErrnoRow{ELOOP, kFile, file_service::kPathNotFound},
    ErrnoRow{EMFILE, kFile, file_service::kTooManyOpenFiles},
    ErrnoRow{ENFILE, kFile, file_service::kTooManyOpenFiles},
    ErrnoRow{EACCES, kFile, file_service::kAccessDenied},
    ErrnoRow{EPERM, kFile, file_service::kAccessDenied},
    ErrnoRow{EISDIR, kFile, file_service::kAccessDenied},
    ErrnoRow{ETXTBSY, kFile, file_service::kAccessDenied},
    ErrnoRow{EBADF, kFile, file_service::kInvalidHandle},
    ErrnoRow{ENOMEM, kFile, file_service::kInsufficientMemory},
    ErrnoRow{EXDEV, kFile, file_service::kNotSameDevice},
    // A full disk, an exhausted quota or a file-size limit has no number of
    // its own.
    ErrnoRow{ENOSPC, kFile, kUnlistedCode},
    ErrnoRow{EDQUOT, kFile, kUnlistedCode},
    ErrnoRow{EFBIG, kFile, kUnlistedCode},
    ErrnoRow{EROFS, kDev, device::kWriteProtected},
    // The errno does not say which way the transfer went; the write paths
    // of the file layer report a write fault instead (the same number).
    ErrnoRow{EIO, kDev, device::kReadFault},
    ErrnoRow{ENXIO, kDev, device::kDriveNotReady},
    ErrnoRow{ENODEV, kDev, device::kDriveNotReady},
    ErrnoRow{EBUSY, kDev, device::kSharingViolation},
};

// ENOENT covers both a missing file and a missing folder on the way to it;
// the folder part of the path tells them apart.
bool folderIsMissing(const char* path) {
  const std::string_view whole(path);
  const auto slash = whole.rfind('/');
  std::string folder;
  if (slash == std::string_view::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = whole.substr(0, slash);
  }
  struct stat info {};
  // A folder that was removed while it was still someone's current folder
  // can still be looked at, but it has no links left and holds nothing.
  return stat(folder.c_str(), &info) != 0 || info.st_nlink == 0;
}

}  // namespace

PlatformFailure classifyErrno(int errnoValue, const char* path) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.errnoValue != errnoValue) continue;
    PlatformFailure failure{row.kind, row.code, errnoValue};
    if (errnoValue == ENOENT && path != nullptr) {
      const int saved = errno;
      if (folderIsMissing(path)) failure.code = file_service::kPathNotFound;
      errno = saved;
    }
    return failure;
  }
  return PlatformFailure{FailureKind::kFileService, kUnlistedCode, errnoValue};
}

}  // namespace platform
