#include "config/os_error.hpp"

#include <array>

namespace config {
namespace {

using control::ErrorNumber;

struct CodeRow {
  int code;
  ErrorNumber number;
};

// File-service codes with a number of their own; every other code is 51.
constexpr std::array kFileServiceRows{
    CodeRow{platform::file_service::kFileNotFound, ErrorNumber::kFileNotFound},
    CodeRow{platform::file_service::kPathNotFound, ErrorNumber::kPathNotFound},
    CodeRow{platform::file_service::kTooManyOpenFiles, ErrorNumber::kTooManyFiles},
    CodeRow{platform::file_service::kAccessDenied, ErrorNumber::kAccessDenied},
    CodeRow{platform::file_service::kInsufficientMemory, ErrorNumber::kOutOfMemory},
    CodeRow{platform::file_service::kInvalidDrive, ErrorNumber::kFileNotFound},
    CodeRow{platform::file_service::kRemoveCurrentDirectory, ErrorNumber::kAccessDenied},
    CodeRow{platform::file_service::kNotSameDevice, ErrorNumber::kNotSameDevice},
    CodeRow{platform::file_service::kNoMoreFiles, ErrorNumber::kFileNotFound},
};

// Device codes 0 to 15, in order.
constexpr std::array<ErrorNumber, 16> kDeviceNumbers{
    ErrorNumber::kWriteProtected,   // 0 medium write-protected
    ErrorNumber::kDeviceFailure,    // 1 unrecognised unit
    ErrorNumber::kDriveNotReady,    // 2 drive not ready
    ErrorNumber::kPlatformFailure,  // 3 unrecognised command
    ErrorNumber::kMediumError,      // 4 data error
    ErrorNumber::kPlatformFailure,  // 5 bad request length
    ErrorNumber::kMediumError,      // 6 seek error
    ErrorNumber::kMediumError,      // 7 unrecognised media type
    ErrorNumber::kMediumError,      // 8 sector not found
    ErrorNumber::kOutOfPaper,       // 9 printer out of paper
    ErrorNumber::kMediumError,      // 10 write fault
    ErrorNumber::kMediumError,      // 11 read fault
    ErrorNumber::kDeviceFailure,    // 12 general failure
    ErrorNumber::kPlatformFailure,  // 13 sharing violation
    ErrorNumber::kPlatformFailure,  // 14 lock violation
    ErrorNumber::kPlatformFailure,  // 15 invalid disk change
};

}  // namespace

ErrorNumber platformErrorNumber(platform::PlatformFailure failure) {
  if (failure.kind == platform::FailureKind::kDevice) {
    if (failure.code < 0 || failure.code >= static_cast<int>(kDeviceNumbers.size())) {
      return ErrorNumber::kPlatformFailure;
    }
    return kDeviceNumbers[static_cast<std::size_t>(failure.code)];
  }
  for (const CodeRow& row : kFileServiceRows) {
    if (row.code == failure.code) return row.number;
  }
  return ErrorNumber::kPlatformFailure;
}

void raisePlatformFailure(platform::PlatformFailure failure) {
  control::raiseError(platformErrorNumber(failure), failure.errnoValue);
}

}  // namespace config
