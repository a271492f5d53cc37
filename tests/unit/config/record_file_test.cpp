/*
 * Runs ConfigRecordFile on real files and judges it by the bytes, errors, inodes and permission
 * bits it leaves behind. Most tests take one path: prepare the file at path_, open it, read a
 * record into the 22-byte buffer, change the buffer through the setters, write, close, then read
 * the file back and compare. A failure arrives as an errors::RaisedError, which raisedBy turns
 * into a value to look at. What would change the whole process for good, such as dropping root, is
 * done in a child that reports back by exit code or text. recordPosition and mayWriteInFolder are
 * checked with plain values, without files.
 */
#include "config/record_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_number.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace config {
// What the file keeps to itself but these tests check directly.
struct ConfigRecordFileProbe {
  static bool isOpen(const ConfigRecordFile& file) { return file.opened_.fd.isOpen(); }
  // Take the number before closeConfigFile if it is needed afterwards, as the failed-write test
  // does to see that the descriptor is gone.
  static int descriptor(const ConfigRecordFile& file) { return file.opened_.fd.get(); }
  static const ConfigRecord& record(const ConfigRecordFile& file) { return file.record_; }
};
}  // namespace config

namespace {

using Bytes = std::vector<std::uint8_t>;
using config::ConfigRecordFile;
using errors::ErrorNumber;
using errors::toInt;
using testing_support::readBytes;
using testing_support::writeBytes;

// Runs the action once and hands back a copy of the error, so it can be examined after the catch
// block ends. Exceptions of other types pass through and fail the test.
template <typename Action>
std::optional<errors::RaisedError> raisedBy(Action&& action) {
  try {
    action();
  } catch (const errors::RaisedError& error) {
    return error;
  }
  return std::nullopt;
}

// The result is a copy, so it can serve as a snapshot to compare with after further calls on the
// same file.
Bytes bufferOf(const ConfigRecordFile& file) {
  Bytes bytes;
  for (std::byte b : config::ConfigRecordFileProbe::record(file).bytes())
    bytes.push_back(std::to_integer<std::uint8_t>(b));
  return bytes;
}

// Troop 415 on drives B and C.
void setSeparateDrives(ConfigRecordFile& file) {
  // Each path is shorter than its 10-byte field, so the expected bytes also show the padding with
  // blanks.
  file.setCampPath("B:CAMP");
  file.setWorkPath("C:WORK");
  file.setTroopNumber(415.0f);
}
// Bytes 0-1 hold the troop number, low byte first: 0x019F = 415. Bytes 2-11 hold the camp path and
// bytes 12-21 the work path, each filled up with blanks (0x20).
const Bytes kSeparateDrives{0x9F, 0x01, 0x42, 0x3A, 0x43, 0x41, 0x4D, 0x50, 0x20, 0x20, 0x20,
                            0x20, 0x43, 0x3A, 0x57, 0x4F, 0x52, 0x4B, 0x20, 0x20, 0x20, 0x20};

// Each position gets its own non-zero value at the lengths used here, so a shifted byte or a zero
// fill shows up. The first two bytes, 10 11, read as troop number 0x1110; record 2 starts with
// 0x26, which is 0x10 + 22.
Bytes counting(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0x10 + i);
  return bytes;
}

// The record as the buffer holds it after reading: the file's first 22
// bytes, zeros where it is shorter.
Bytes recordOneOf(const Bytes& file) {
  Bytes record(config::kRecordLength, 0);
  // The smaller size bounds the copy both ways: 30 bytes give 22, 5 bytes give 5 and leave 17
  // zeros, and an empty file leaves all 22 zero.
  std::copy_n(file.begin(), std::min(file.size(), record.size()), record.begin());
  return record;
}

ino_t inodeOf(const std::string& path) {
  // EXPECT is used since ASSERT cannot return from a function with a result. If stat fails, the
  // zeroed struct gives inode 0.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// A Unix socket bound at `path`; the socket file stays when it is closed.
void makeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero of the cleared array remains to end the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // EXPECT rather than ASSERT, so that the descriptor is still closed when the bind fails.
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// folder_ must stay declared before path_, which is initialised from it. One test's cases share
// the folder, so each loop clears path_ before it sets up the next case.
class RecordFileTest : public testing::Test {
 protected:
  testing_support::TempDir folder_;
  const std::string path_ = folder_.file("TALVO.CFG");
};

struct FileCase {
  const char* name;
  std::optional<Bytes> initial;  // none: there is no file
  // What record 1 must give: its first two bytes as a signed 16-bit number, low byte first, with a
  // missing byte counted as zero.
  std::int16_t troopNumber;
};

// A lone 07 is read as 07 00 and gives 7, while 00 80 is 0x8000 and gives -32768. The lengths 21,
// 22 and 23 lie just around one record.
const FileCase kFileCases[] = {
    {"no file", std::nullopt, 0},         {"0 bytes", Bytes{}, 0},
    {"1 byte 07", Bytes{0x07}, 7},        {"FF FF", Bytes{0xFF, 0xFF}, -1},
    {"00 80", Bytes{0x00, 0x80}, -32768}, {"FF 7F", Bytes{0xFF, 0x7F}, 32767},
    {"21 bytes", counting(21), 0x1110},   {"22 bytes", counting(22), 0x1110},
    {"23 bytes", counting(23), 0x1110},   {"30 bytes", counting(30), 0x1110},
};

TEST_F(RecordFileTest, ReadsRecordOneAndWritesItInPlace) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    // Stays empty when the open is to create the file, as there is then no earlier inode to
    // compare with.
    std::optional<ino_t> inode;
    if (c.initial) {
      writeBytes(path_, *c.initial);
      inode = inodeOf(path_);
    }
    const Bytes before = c.initial.value_or(Bytes{});

    ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
    EXPECT_EQ(readBytes(path_), before) << "the open reads and writes nothing";
    setSeparateDrives(file);  // the read must replace every byte of this
    file.readRecord(1);
    EXPECT_EQ(bufferOf(file), recordOneOf(before));
    EXPECT_EQ(file.troopNumber(), c.troopNumber);

    // The read has replaced the buffer with the file's content, so the values to write must be set
    // again.
    setSeparateDrives(file);
    file.writeRecord(1);
    file.closeConfigFile();
    EXPECT_FALSE(config::ConfigRecordFileProbe::isOpen(file));

    // The write covers the first 22 bytes and no more: a 30-byte file keeps its last 8, and a
    // shorter one grows to 22.
    Bytes expected = kSeparateDrives;
    if (before.size() > expected.size())
      expected.insert(expected.end(), before.begin() + 22, before.end());
    EXPECT_EQ(readBytes(path_), expected);
    if (inode) {
      EXPECT_EQ(inodeOf(path_), *inode) << "the same file, not a replacement";
    }
  }
}

// The setters change only the buffer; without writeRecord nothing may reach the file, however the
// object ends. In the "no file" case the open still leaves an empty file, which is why no content
// and empty content are expected alike.
TEST_F(RecordFileTest, EndingBeforeTheWriteLeavesTheFileAsItWas) {
  struct Ending {
    const char* name;
    // Takes the optional, so that an ending can destroy the file object itself with reset().
    std::function<void(std::optional<ConfigRecordFile>&)> end;
  };
  const Ending endings[] = {
      {"destructor", [](auto& file) { file.reset(); }},
      {"troop number overflow, then destructor",
       [](auto& file) {
         // 32767 is the largest value the signed 16-bit field holds. 32767.5 is exact as a float,
         // so the overflow does not come from rounding in the literal.
         const auto error = raisedBy([&] { file->setTroopNumber(32767.5f); });
         ASSERT_TRUE(error);
         EXPECT_EQ(error->number, ErrorNumber::kOverflow);
         file.reset();
       }},
  };
  for (const FileCase& c : kFileCases) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(c.name) + ", " + ending.name);
      std::filesystem::remove(path_);
      if (c.initial) writeBytes(path_, *c.initial);

      std::optional<ConfigRecordFile> file(ConfigRecordFile::openConfigFile(path_.c_str()));
      file->readRecord(1);
      file->setCampPath("B:CAMP");
      file->setWorkPath("C:WORK");
      ending.end(file);
      EXPECT_EQ(readBytes(path_), c.initial.value_or(Bytes{}));
    }
  }
}

TEST_F(RecordFileTest, LaterRecordsLieEvery22Bytes) {
  const Bytes thirty = counting(30);
  writeBytes(path_, thirty);
  ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
  file.readRecord(1);
  file.readRecord(2);
  // Record 2 starts at byte 22, so 8 bytes of the 30 remain and 14 zeros follow. As record 1 was
  // read just before, any of its bytes left in the buffer would show in those 14.
  Bytes expected(thirty.begin() + 22, thirty.end());
  expected.resize(22, 0);
  EXPECT_EQ(bufferOf(file), expected);

  setSeparateDrives(file);
  file.writeRecord(2);
  file.closeConfigFile();
  // Record 1 stays as it was, and writing a full record 2 makes the file 44 bytes long.
  expected.assign(thirty.begin(), thirty.begin() + 22);
  expected.insert(expected.end(), kSeparateDrives.begin(), kSeparateDrives.end());
  EXPECT_EQ(readBytes(path_), expected);
}

TEST(RecordPosition, FromRecordNumber) {
  struct Case {
    std::int32_t n;
    std::optional<std::uint32_t> position;  // none: error 63
  };
  // The position is (n - 1) * 22, so 195225786 * 22 = 4294967292 still fits in 32 unsigned bits,
  // and the next record would start at 4294967314. Only the start has to fit, not the record's
  // end.
  const Case cases[] = {
      {std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {-1, std::nullopt},
      {0, std::nullopt},
      {1, 0},
      {2, 22},
      {195225787, 4294967292U},  // the last record that starts within 32 bits
      {195225788, std::nullopt},
      {std::numeric_limits<std::int32_t>::max(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.n));
    // Stays empty if the call raises, since the assignment is then never reached.
    std::optional<std::uint32_t> position;
    const auto error = raisedBy([&] { position = config::recordPosition(c.n); });
    if (c.position) {
      EXPECT_FALSE(error);
      EXPECT_EQ(position, c.position);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->number, ErrorNumber::kBadRecordNumber);
    }
  }
}

TEST_F(RecordFileTest, BadRecordNumberTouchesNothing) {
  const Bytes thirty = counting(30);
  writeBytes(path_, thirty);
  ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
  file.readRecord(1);
  setSeparateDrives(file);
  // Taken after the setters, so the buffer differs from the file's record 1: a refused read that
  // loaded or cleared anything would show.
  const Bytes buffer = bufferOf(file);

  struct Case {
    const char* name;
    std::function<void()> action;
  };
  // The cases run in turn on the same open file, so a refused call must also leave it fit for the
  // next one and for the close.
  const Case cases[] = {
      {"read record 0", [&] { file.readRecord(0); }},
      {"write record 0", [&] { file.writeRecord(0); }},
      {"write record beyond 32 bits",
       [&] { file.writeRecord(std::numeric_limits<std::int32_t>::max()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = raisedBy(c.action);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, ErrorNumber::kBadRecordNumber);
    EXPECT_EQ(bufferOf(file), buffer);
  }
  file.closeConfigFile();
  EXPECT_EQ(readBytes(path_), thirty);
}

// Sets the umask for a scope and puts the old one back. The umask belongs to the whole process, so
// one left behind would change the files of later cases and tests. A copy would restore it a
// second time, hence no copying.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST_F(RecordFileTest, CreatedFileIsOrdinaryWithMode0666LessTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // The mode is 0666 with the umask's bits cleared: 022 gives 0644 and 027 gives 0640. With 0777
  // nothing is left, yet the open succeeds, because the mode of a new file does not limit the
  // descriptor that created it.
  const Case cases[] = {{0, 0666}, {022, 0644}, {027, 0640}, {0777, 0}};
  for (const Case& c : cases) {
    // to_string prints decimal, so umask 022 appears in a failure message as 18.
    SCOPED_TRACE("umask " + std::to_string(c.umask));
    std::filesystem::remove(path_);
    {
      // Both objects end with this block, the file first, so the checks below see a closed file
      // and run under the old umask.
      const ScopedUmask mask(c.umask);
      ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
    }
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // 07777 takes in the set-user, set-group and sticky bits as well, so none of those may appear
    // either.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_size, 0);
  }
}

// The write looks at the permission bits again: a file that lost every
// write bit since the open is refused, whoever runs it; one this run
// created without any (the umask's doing) is not.
TEST_F(RecordFileTest, WriteBitsTakenAwaySinceTheOpenRefuseTheWrite) {
  struct Case {
    const char* name;
    bool exists;
    mode_t umask;
    std::optional<mode_t> changedTo;  // chmod between the open and the write
    bool refused;
  };
  // 0420 leaves the owner only reading and the group only writing: a single write bit of any class
  // is enough for the write to go on.
  const Case cases[] = {
      {"existing file made read-only", true, 022, 0444, true},
      {"created file made read-only", false, 022, 0444, true},
      {"existing file left one write bit", true, 022, 0420, false},
      {"created with no bit by the umask", false, 0777, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    const Bytes initial = c.exists ? counting(30) : Bytes{};
    if (c.exists) writeBytes(path_, initial);
    // Set after the existing file was written, so the umask bears only on a file that the open
    // creates.
    const ScopedUmask mask(c.umask);
    ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
    file.readRecord(1);
    setSeparateDrives(file);
    if (c.changedTo) {
      ASSERT_EQ(chmod(path_.c_str(), *c.changedTo), 0);
    }
    const auto error = raisedBy([&] { file.writeRecord(1); });
    if (c.refused) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->number, ErrorNumber::kAccessDenied);
      EXPECT_EQ(error->errnoValue, EACCES);
      // The file object is still open here; its destructor closes it at the end of the round, with
      // the changed buffer never written.
      EXPECT_EQ(readBytes(path_), initial);
    } else {
      EXPECT_FALSE(error);
      file.closeConfigFile();
      // A file created with no permission bit keeps none; only root could
      // read it back as it stands.
      struct stat info {};
      ASSERT_EQ(stat(path_.c_str(), &info), 0);
      if (c.umask == 0777) {
        EXPECT_EQ(info.st_mode & 07777, 0U);
        // Lets the test itself read the file when it does not run as root. It must come after the
        // mode check above, which it would spoil.
        ASSERT_EQ(chmod(path_.c_str(), 0400), 0);
      }
      Bytes expected = kSeparateDrives;
      if (initial.size() > expected.size())
        expected.insert(expected.end(), initial.begin() + 22, initial.end());
      EXPECT_EQ(readBytes(path_), expected);
    }
  }
}

// Without the flag, a program started by exec would inherit the open file. Both a file created by
// the open and one already there are checked.
TEST_F(RecordFileTest, DescriptorIsCloseOnExec) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing file" : "created file");
    std::filesystem::remove(path_);
    if (exists) writeBytes(path_, counting(22));
    const ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
    const int flags = fcntl(config::ConfigRecordFileProbe::descriptor(file), F_GETFD);
    // Must come before the flag test: -1 has every bit set, so a failed fcntl would otherwise pass
    // as close-on-exec.
    ASSERT_NE(flags, -1);
    EXPECT_TRUE(flags & FD_CLOEXEC);
  }
}

TEST_F(RecordFileTest, FailedOpens) {
  struct Case {
    const char* name;
    // The path given to the open. It may differ from path_, as in the cases where a part of the
    // path before the file name is missing or is no folder.
    std::string name_argument;
    std::function<void()> setUp;
    ErrorNumber number;
    int errnoValue;
  };
  const std::string plainFile = folder_.file("plain");
  const Case cases[] = {
      {"a folder named TALVO.CFG", path_, [&] { std::filesystem::create_directory(path_); },
       ErrorNumber::kAccessDenied, EISDIR},
      {"in a missing folder", folder_.file("missing/TALVO.CFG"), [] {}, ErrorNumber::kPathNotFound,
       ENOENT},
      {"below an ordinary file", plainFile + "/TALVO.CFG",
       [&] {
         writeBytes(plainFile, {1, 2});
       },
       ErrorNumber::kPathNotFound, ENOTDIR},
      // Whoever runs it, root included, whose open no permission bit stops.
      {"no write permission bit", path_,
       [&] {
         writeBytes(path_, {1, 2});
         // A failed ASSERT inside a lambda leaves only the lambda, so the case would still go on
         // to the open.
         ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
       },
       ErrorNumber::kAccessDenied, EACCES},
      // Anything but a regular file is refused before it is opened; there
      // is no errno behind that but for a folder.
      {"a FIFO", path_, [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0666), 0); },
       ErrorNumber::kAccessDenied, 0},
      {"a link to a character device", path_,
       [&] { std::filesystem::create_symlink("/dev/null", path_); }, ErrorNumber::kAccessDenied, 0},
      {"a socket", path_, [&] { makeSocket(path_); }, ErrorNumber::kAccessDenied, 0},
      {"a link to a folder", path_,
       [&] {
         std::filesystem::create_directory(folder_.file("folder"));
         std::filesystem::create_symlink(folder_.file("folder"), path_);
       },
       ErrorNumber::kAccessDenied, EISDIR},
      // The link stays as it is: its target is not created.
      {"a dangling link", path_,
       [&] { std::filesystem::create_symlink(folder_.file("nowhere"), path_); },
       ErrorNumber::kFileNotFound, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also takes a folder, and it removes a link itself without following it, so
    // /dev/null and the linked folder are left alone.
    std::filesystem::remove_all(path_);
    c.setUp();
    const auto before = std::filesystem::directory_iterator(folder_.path());
    // Counted after setUp, so what this case or earlier ones put in the folder does not matter.
    // Counting uses up the iterator, which is why a new one is made after the open.
    const auto entriesBefore = std::distance(before, std::filesystem::directory_iterator());
    const auto error = raisedBy([&] { ConfigRecordFile::openConfigFile(c.name_argument.c_str()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, c.number);
    EXPECT_EQ(error->errnoValue, c.errnoValue);
    const auto after = std::filesystem::directory_iterator(folder_.path());
    // The dangling link's target would lie in this same folder, so creating it would raise the
    // count.
    EXPECT_EQ(std::distance(after, std::filesystem::directory_iterator()), entriesBefore)
        << "nothing created";
  }
  // Checked after the loop, since the file exists only from the "below an ordinary file" case on,
  // and that case must not have changed it.
  EXPECT_EQ(readBytes(plainFile), (Bytes{1, 2}));
}

// Exit codes of the child below other than an error number.
constexpr int kChildOpened = 1;
// These codes share the child's exit status with the error numbers, so they must differ from any
// number the open may raise in this test.
constexpr int kChildCannotDrop = 2;
constexpr int kChildCannotRead = 3;

// Opens the file as it is, or after dropping to an unprivileged user when
// running as root, whose access no permission bit limits.
int openAsUnprivileged(const std::string& path) {
  const auto tryOpen = [&]() -> int {
    const auto error = raisedBy([&] { ConfigRecordFile::openConfigFile(path.c_str()); });
    return error ? errors::toInt(error->number) : kChildOpened;
  };
  if (geteuid() != 0) return tryOpen();

  // Dropping root cannot be undone, so a child does it. The child leaves by _exit on every path: a
  // normal return would run the rest of the tests and the destructor that deletes the folder the
  // parent still needs.
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The user must change last, because once root is gone the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(kChildCannotDrop);
    // The file must be within reach, so that only its permission bits count.
    const int probe = open(path.c_str(), O_RDONLY);
    // Reported apart, so that a folder out of reach is not mistaken for the refusal under test.
    if (probe < 0) _exit(kChildCannotRead);
    close(probe);
    _exit(tryOpen());
  }
  int status = 0;
  // -1 stands for a failed fork or wait, or a child ended by a signal. It matches neither a skip
  // code nor the expected error, so the test fails.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RecordFileTest, ReadOnlyFileIsAccessDeniedAndUnchanged) {
  const Bytes content = counting(22);
  writeBytes(path_, content);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  // Another user needs the execute bit on the folder to reach the file by name; 0755 gives that
  // without letting them write in it.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);

  const int result = openAsUnprivileged(path_);
  // The two skips come before the comparison, since these results say nothing about how the open
  // treats a read-only file.
  if (result == kChildCannotDrop) GTEST_SKIP() << "running as root and cannot drop to uid 65534";
  if (result == kChildCannotRead)
    GTEST_SKIP() << "the temporary folder is out of reach of uid 65534";
  EXPECT_EQ(result, errors::toInt(ErrorNumber::kAccessDenied));
  EXPECT_EQ(readBytes(path_), content);
}

// A write cut short by a real file-size limit, in a child: the error is
// raised as the write's, the bytes written are put back, a file that grew
// is cut back, and the close still lets the file go.
TEST_F(RecordFileTest, FailedWriteLeavesTheFileAsItWasAndTheCloseLetsItGo) {
  struct Case {
    const char* name;
    std::optional<Bytes> initial;  // none: the open creates it
    // The size in bytes beyond which no write may go. With 10, record 1 stops after 10 of its 22
    // bytes; with 26, record 2, which starts at 22, stops after 4.
    rlim_t limit;
    std::int32_t written;  // the record written after record 1 was read
    bool fails;
  };
  // A 5-byte file under limit 10 has 5 bytes overwritten and 5 added before the failure, so it
  // needs both the old bytes back and the cut to 5. In the last case the record ends exactly at
  // the limit of 22, which still fits.
  const Case cases[] = {
      {"30 bytes, cut inside the old length", counting(30), 10, 1, true},
      {"22 bytes, nothing can be written", counting(22), 0, 1, true},
      {"5 bytes, cut after growing", counting(5), 10, 1, true},
      {"15 bytes, one byte short", counting(15), 21, 1, true},
      {"created by the open", std::nullopt, 10, 1, true},
      // Record 2 was never read: its place is read before the write, and
      // the gap the write left after the old end goes again.
      {"record 2 of a 10-byte file", counting(10), 30, 2, true},
      {"record 2 of a 30-byte file", counting(30), 26, 2, true},
      {"30 bytes, the limit leaves room", counting(30), 22, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    if (c.initial) writeBytes(path_, *c.initial);

    // A failed EXPECT in the child would not count in the parent, so the child gathers its
    // findings as text and an empty string means that all was well.
    const std::string problem = testing_support::inChildWithFileSizeLimit(c.limit, [&] {
      ConfigRecordFile file = ConfigRecordFile::openConfigFile(path_.c_str());
      file.readRecord(1);
      setSeparateDrives(file);
      const auto error = raisedBy([&] { file.writeRecord(c.written); });
      std::string found;
      if (!error && c.fails) found += "the write raised nothing; ";
      // EFBIG is the errno of a write beyond the file-size limit. Any other error is a finding,
      // and so is any error at all in the case that should succeed.
      if (error && (!c.fails || error->number != ErrorNumber::kPlatformFailure ||
                    error->errnoValue != EFBIG)) {
        found += "the write raised " + std::to_string(toInt(error->number)) + " with errno " +
                 std::to_string(error->errnoValue) + "; ";
      }
      // Read before the close, as the number is needed to ask the system afterwards whether it is
      // still open.
      const int fd = config::ConfigRecordFileProbe::descriptor(file);
      if (raisedBy([&] { file.closeConfigFile(); })) found += "the close raised; ";
      if (fcntl(fd, F_GETFD) != -1) found += "the descriptor is still open; ";
      return found;
    });
    EXPECT_EQ(problem, "");

    Bytes expected = c.initial.value_or(Bytes{});
    // Holds for a successful write of record 1 into a file of at least 22 bytes. A new successful
    // case with a shorter file or a later record needs its own expected bytes.
    if (!c.fails) std::copy(kSeparateDrives.begin(), kSeparateDrives.end(), expected.begin());
    EXPECT_EQ(readBytes(path_), expected);
  }
}

}  // namespace

namespace {

// Who may have the record written, in one's own folder and in another
// user's: the running user 0, the folder's owner 1000, a third user 2000.
TEST(MayWriteInFolder, AnotherUsersFolderTakesOnlyTheirFileOrASafeOneOfOurs) {
  using config::Ownership;
  constexpr platform::UserId kRoot = 0;
  constexpr platform::UserId kMember = 1000;
  constexpr platform::UserId kThird = 2000;
  struct Case {
    const char* name;
    // The values in order: the running user, the folder's owner, the file's owner, the file's
    // number of hard links, the owner of the symbolic link if the name is one, and whether the
    // name still leads to the opened file.
    Ownership ownership;
    bool written;
  };
  // In another user's folder the number of hard links counts only for a file of ours: theirs
  // passes with 3 names, ours is refused with 2. A link of theirs may lead to their own file but
  // not to ours, and a third user's file or link is refused.
  const Case cases[] = {
      // In one's own folder nothing is asked.
      {"own folder, a link of another user's to a file of a third",
       {kRoot, kRoot, kThird, 2, kMember, false},
       true},
      {"their file", {kRoot, kMember, kMember, 1, std::nullopt, true}, true},
      {"their file with another name too", {kRoot, kMember, kMember, 3, std::nullopt, true}, true},
      {"their link to their file", {kRoot, kMember, kMember, 1, kMember, true}, true},
      {"our file, made there by us", {kRoot, kMember, kRoot, 1, std::nullopt, true}, true},
      {"our link to our file", {kRoot, kMember, kRoot, 1, kRoot, true}, true},
      {"their link to our file", {kRoot, kMember, kRoot, 1, kMember, true}, false},
      {"a hard link to our file", {kRoot, kMember, kRoot, 2, std::nullopt, true}, false},
      {"a third user's file", {kRoot, kMember, kThird, 1, std::nullopt, true}, false},
      {"a third user's link to their file", {kRoot, kMember, kMember, 1, kThird, true}, false},
      {"the name changed after the open", {kRoot, kMember, kMember, 1, std::nullopt, false}, false},
      {"an ordinary user in root's folder, root's file",
       {kMember, kRoot, kRoot, 1, std::nullopt, true},
       true},
      {"an ordinary user in root's folder, root's link to their file",
       {kMember, kRoot, kMember, 1, kRoot, true},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::mayWriteInFolder(c.ownership), c.written);
  }
}

}  // namespace
