/*
 * Checks the way from an errno to the error number in two stages. classifyErrno sorts an errno,
 * with a path where one is known, into a PlatformFailure of kind, code and errno, and
 * platformErrorNumber turns kind and code into the number. The first two tests feed raw codes to
 * the second stage, one table for each kind. The third checks that raising such a failure keeps
 * its errno, and the last runs both stages in a row, using a temporary folder to tell a missing
 * file from a missing folder.
 */
#include "errors/error_mapping.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/failure.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/raised.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using errors::ErrorNumber;
using errors::FailureKind;
using errors::platformErrorNumber;
using errors::PlatformFailure;

// Holds no failure kind, because a code means nothing without one and each table below supplies
// its own: code 2 is kFileNotFound for the file service but kDriveNotReady for a device.
struct CodeCase {
  int code;
  ErrorNumber expected;
};

TEST(PlatformErrorNumber, FileServiceCodes) {
  // Codes without a number of their own must fall back to kPlatformFailure, both in the gaps, such
  // as 6, 7 and 9 to 14, and outside the range, such as 19, 255 and -1. Several codes may share
  // one number: 2, 15 and 18 all give kFileNotFound.
  const CodeCase cases[] = {
      {0, ErrorNumber::kPlatformFailure},   {1, ErrorNumber::kPlatformFailure},
      {2, ErrorNumber::kFileNotFound},      {3, ErrorNumber::kPathNotFound},
      {4, ErrorNumber::kTooManyFiles},      {5, ErrorNumber::kAccessDenied},
      {6, ErrorNumber::kPlatformFailure},   {7, ErrorNumber::kPlatformFailure},
      {8, ErrorNumber::kOutOfMemory},       {9, ErrorNumber::kPlatformFailure},
      {10, ErrorNumber::kPlatformFailure},  {11, ErrorNumber::kPlatformFailure},
      {12, ErrorNumber::kPlatformFailure},  {13, ErrorNumber::kPlatformFailure},
      {14, ErrorNumber::kPlatformFailure},  {15, ErrorNumber::kFileNotFound},
      {16, ErrorNumber::kAccessDenied},     {17, ErrorNumber::kNotSameDevice},
      {18, ErrorNumber::kFileNotFound},     {19, ErrorNumber::kPlatformFailure},
      {255, ErrorNumber::kPlatformFailure}, {-1, ErrorNumber::kPlatformFailure},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE("file-service code " + std::to_string(c.code));
    // The errno is 0 throughout, so the number has to come from the kind and the code alone.
    EXPECT_EQ(platformErrorNumber({FailureKind::kFileService, c.code, 0}), c.expected);
  }
}

TEST(PlatformErrorNumber, DeviceCodes) {
  // Code 0 is a real failure here, kWriteProtected, whereas file-service code 0 has no number of
  // its own. A shared shortcut that treated 0 as "nothing known" would break the first row.
  const CodeCase cases[] = {
      {0, ErrorNumber::kWriteProtected},     {1, ErrorNumber::kDeviceFailure},
      {2, ErrorNumber::kDriveNotReady},      {3, ErrorNumber::kPlatformFailure},
      {4, ErrorNumber::kMediumError},        {5, ErrorNumber::kPlatformFailure},
      {6, ErrorNumber::kMediumError},        {7, ErrorNumber::kMediumError},
      {8, ErrorNumber::kMediumError},        {9, ErrorNumber::kOutOfPaper},
      {10, ErrorNumber::kMediumError},       {11, ErrorNumber::kMediumError},
      {12, ErrorNumber::kDeviceFailure},     {13, ErrorNumber::kPlatformFailure},
      {14, ErrorNumber::kPlatformFailure},   {15, ErrorNumber::kPlatformFailure},
      {16, ErrorNumber::kPlatformFailure},   {-1, ErrorNumber::kPlatformFailure},
      {1000, ErrorNumber::kPlatformFailure},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE("device code " + std::to_string(c.code));
    EXPECT_EQ(platformErrorNumber({FailureKind::kDevice, c.code, 0}), c.expected);
  }
}

TEST(PlatformErrorNumber, RaiseKeepsTheErrnoAsCause) {
  // The expected value is in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the comma inside the braces.
  EXPECT_EQ(testing_support::raisedBy([] {
              errors::raisePlatformFailure(
                  {FailureKind::kDevice, errors::device::kWriteProtected, EROFS});
            }),
            (testing_support::Raised{ErrorNumber::kWriteProtected, EROFS}));
}

TEST(ClassifyErrno, EachErrnoToItsFailureAndNumber) {
  // Must live as long as the checks, since ENOENT is classified by whether the folder in the path
  // exists at that moment.
  const testing_support::TempDir folder;
  // These strings are named variables because the table keeps only their c_str() pointers, which
  // would dangle if they came from temporaries.
  const std::string inFolder = folder.file("TALVO.CFG");
  const std::string inMissingFolder = folder.file("missing/TALVO.CFG");
  // Two levels are missing here instead of one, and the result must be the same kPathNotFound.
  const std::string underMissingFolders = folder.file("missing/deeper/TALVO.CFG");

  namespace fs = errors::file_service;
  namespace dev = errors::device;
  constexpr FailureKind kFile = FailureKind::kFileService;
  constexpr FailureKind kDev = FailureKind::kDevice;
  struct Case {
    const char* name;
    int errnoValue;
    // Null where no path is known. Only ENOENT rows give one, as the path serves to choose between
    // kFileNotFound and kPathNotFound.
    const char* path;
    FailureKind kind;
    // 0 where the errno has no matching code, as for ENOSPC; file-service code 0 then leads to
    // kPlatformFailure. A code of its own does not promise a number of its own: EBUSY gets
    // kSharingViolation and still ends as kPlatformFailure.
    int code;
    ErrorNumber number;
  };
  // Two ENOENT rows guard the split of a path into folder and name. "TALVO.CFG" has no slash and
  // "/TALVO.CFG" has nothing before its slash, and neither may be taken for a missing folder.
  const Case cases[] = {
      {"ENOENT without a path", ENOENT, nullptr, kFile, fs::kFileNotFound,
       ErrorNumber::kFileNotFound},
      {"ENOENT, folder there", ENOENT, inFolder.c_str(), kFile, fs::kFileNotFound,
       ErrorNumber::kFileNotFound},
      {"ENOENT, bare name in the current folder", ENOENT, "TALVO.CFG", kFile, fs::kFileNotFound,
       ErrorNumber::kFileNotFound},
      {"ENOENT, file in the root folder", ENOENT, "/TALVO.CFG", kFile, fs::kFileNotFound,
       ErrorNumber::kFileNotFound},
      {"ENOENT, folder missing", ENOENT, inMissingFolder.c_str(), kFile, fs::kPathNotFound,
       ErrorNumber::kPathNotFound},
      {"ENOENT, folders missing", ENOENT, underMissingFolders.c_str(), kFile, fs::kPathNotFound,
       ErrorNumber::kPathNotFound},
      {"ENOTDIR", ENOTDIR, nullptr, kFile, fs::kPathNotFound, ErrorNumber::kPathNotFound},
      {"ENAMETOOLONG", ENAMETOOLONG, nullptr, kFile, fs::kPathNotFound, ErrorNumber::kPathNotFound},
      {"ELOOP", ELOOP, nullptr, kFile, fs::kPathNotFound, ErrorNumber::kPathNotFound},
      {"EMFILE", EMFILE, nullptr, kFile, fs::kTooManyOpenFiles, ErrorNumber::kTooManyFiles},
      {"ENFILE", ENFILE, nullptr, kFile, fs::kTooManyOpenFiles, ErrorNumber::kTooManyFiles},
      {"EACCES", EACCES, nullptr, kFile, fs::kAccessDenied, ErrorNumber::kAccessDenied},
      {"EPERM", EPERM, nullptr, kFile, fs::kAccessDenied, ErrorNumber::kAccessDenied},
      {"EISDIR", EISDIR, nullptr, kFile, fs::kAccessDenied, ErrorNumber::kAccessDenied},
      {"ETXTBSY", ETXTBSY, nullptr, kFile, fs::kAccessDenied, ErrorNumber::kAccessDenied},
      {"EBADF", EBADF, nullptr, kFile, fs::kInvalidHandle, ErrorNumber::kPlatformFailure},
      {"ENOMEM", ENOMEM, nullptr, kFile, fs::kInsufficientMemory, ErrorNumber::kOutOfMemory},
      {"EXDEV", EXDEV, nullptr, kFile, fs::kNotSameDevice, ErrorNumber::kNotSameDevice},
      {"EROFS", EROFS, nullptr, kDev, dev::kWriteProtected, ErrorNumber::kWriteProtected},
      {"EIO", EIO, nullptr, kDev, dev::kReadFault, ErrorNumber::kMediumError},
      {"ENXIO", ENXIO, nullptr, kDev, dev::kDriveNotReady, ErrorNumber::kDriveNotReady},
      {"ENODEV", ENODEV, nullptr, kDev, dev::kDriveNotReady, ErrorNumber::kDriveNotReady},
      {"EBUSY", EBUSY, nullptr, kDev, dev::kSharingViolation, ErrorNumber::kPlatformFailure},
      {"EWOULDBLOCK", EWOULDBLOCK, nullptr, kDev, dev::kLockViolation,
       ErrorNumber::kPlatformFailure},
      {"ENOSPC", ENOSPC, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"EDQUOT", EDQUOT, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"EFBIG", EFBIG, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"EEXIST", EEXIST, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"EINVAL", EINVAL, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"no errno", 0, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
      {"errno out of range", 100000, nullptr, kFile, 0, ErrorNumber::kPlatformFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlatformFailure failure = platform::classifyErrno(c.errnoValue, c.path);
    // The errno must come through unchanged as the third member, even for 0 and for 100000, which
    // no code matches.
    EXPECT_EQ(failure, (PlatformFailure{c.kind, c.code, c.errnoValue}));
    // Takes the failure just computed, not the expected one, so the two stages are also tested
    // together.
    EXPECT_EQ(platformErrorNumber(failure), c.number);
  }
}

}  // namespace
