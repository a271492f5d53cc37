#pragma once
// A failed system call, classified the way the error mapping expects: as a
// file-service failure code or as a device failure code.

#include <cstdint>

namespace errors {

enum class FailureKind : std::uint8_t {
  kFileService,  // the call itself returned a failure code
  kDevice,       // the device reported a hardware or medium problem
};

// File-service failure codes.
namespace file_service {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kRemoveCurrentDirectory = 16;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kNoMoreFiles = 18;
}  // namespace file_service

// Device failure codes.
namespace device {
inline constexpr int kWriteProtected = 0;
inline constexpr int kUnknownUnit = 1;
inline constexpr int kDriveNotReady = 2;
inline constexpr int kUnknownCommand = 3;
inline constexpr int kDataError = 4;
inline constexpr int kBadRequestLength = 5;
inline constexpr int kSeekError = 6;
inline constexpr int kUnknownMedia = 7;
inline constexpr int kSectorNotFound = 8;
inline constexpr int kOutOfPaper = 9;
inline constexpr int kWriteFault = 10;
inline constexpr int kReadFault = 11;
inline constexpr int kGeneralFailure = 12;
inline constexpr int kSharingViolation = 13;
inline constexpr int kLockViolation = 14;
inline constexpr int kInvalidDiskChange = 15;
}  // namespace device

struct PlatformFailure {
  FailureKind kind = FailureKind::kFileService;
  int code = 0;        // in the code set of `kind`
  int errnoValue = 0;  // the errno behind it
  friend bool operator==(const PlatformFailure&, const PlatformFailure&) = default;
};

}  // namespace errors
