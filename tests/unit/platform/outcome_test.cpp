// A missing file told apart from a missing folder on the way to it, which
// only the file system can tell.

#include "platform/outcome.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using platform::CallFailure;

TEST(FailedCall, AMissingFileWhoseFolderIsMissingToo) {
  const testing_support::TempDir folder;
  // None of these files or folders is created, so `folder` itself is the only part of the three
  // paths that exists.
  const std::string inFolder = folder.file("TALVO.CFG");
  const std::string inMissingFolder = folder.file("missing/TALVO.CFG");
  const std::string underMissingFolders = folder.file("missing/deeper/TALVO.CFG");
  struct Case {
    const char* name;
    int errnoValue;
    const char* path;
    bool folderMissing;
  };
  // The errno is handed in, not produced by a call on the path, so each row can pair them freely.
  // "TALVO.CFG" has no slash and "/TALVO.CFG" has its only one in front: in both, the text before
  // the last slash names no folder, yet the folder must not count as missing.
  const Case cases[] = {
      {"no path", ENOENT, nullptr, false},
      {"the folder there", ENOENT, inFolder.c_str(), false},
      {"a bare name in the current folder", ENOENT, "TALVO.CFG", false},
      {"a file in the root folder", ENOENT, "/TALVO.CFG", false},
      {"the folder missing", ENOENT, inMissingFolder.c_str(), true},
      {"folders missing", ENOENT, underMissingFolders.c_str(), true},
      // Only a missing file asks about its folder.
      {"another errno", EACCES, inMissingFolder.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EINTR is none of the values passed in, so an errno left behind by a look at the folder would
    // show.
    errno = EINTR;
    EXPECT_EQ(platform::failedCall(c.errnoValue, c.path),
              (CallFailure{c.errnoValue, c.folderMissing}));
    EXPECT_EQ(errno, EINTR) << "errno as the caller left it";
  }
}

// The same distinction seen through real calls, where the errno comes from the system.
TEST(FailedCall, TheFileCallsSayWhichWasMissing) {
  const testing_support::TempDir folder;
  const auto inFolder = platform::pathInfo(folder.file("TALVO.CFG").c_str());
  ASSERT_FALSE(inFolder.ok);
  EXPECT_EQ(inFolder.failure, (CallFailure{ENOENT, false}));
  const auto inMissingFolder = platform::openReadWrite(folder.file("missing/TALVO.CFG").c_str());
  ASSERT_FALSE(inMissingFolder.ok);
  EXPECT_EQ(inMissingFolder.failure, (CallFailure{ENOENT, true}));
}

}  // namespace
