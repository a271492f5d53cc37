// What a machine other than this one could change, through the real
// binary: the record's byte order, the troop number as text and the
// rounding of a typed one, file offsets past 4 GiB, the failure report and
// the timing of a lone Esc. Each case takes a shell script as the records
// program, so that the same cases run the program built for another
// machine under an emulator (startOnTargetMachine; tools/check's cross
// stage does), with the harness here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// The run an emulated program makes is slower; every wait here allows it.
constexpr std::chrono::seconds kRunEnds{20};

TEST(Machine, WorkedExample) {
  TempDir dir;
  installRecordsScript(dir);
  SessionOptions options;
  options.arguments = {"alpha"};
  auto session = startOnTargetMachine(dir, options);
  ASSERT_TRUE(answer(
      *session, {troop("0"), troop("415"), sameDisk("n"), sameDisk("N"), camping("b"), work("C")}));
  const auto result = session->waitExit(kRunEnds);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 0);
  const auto& screen = session->screen();
  EXPECT_EQ(trimmedRow(screen, 1), std::string(25, ' ') + "TROOP 0 TALVO RECORDS CONFIGURATION");
  EXPECT_EQ(trimmedRow(screen, 4), "Troop number: 415");
  EXPECT_EQ(trimmedRow(screen, 6), "Are all files on the same disk (Y/N)? N");
  EXPECT_EQ(trimmedRow(screen, 8), "Drive letter of CAMPING files: b");
  EXPECT_EQ(trimmedRow(screen, 9), "Drive letter of WORK data files: C");
  EXPECT_EQ(trimmedRow(screen, 10), "RECORDS SCRIPT RAN");
  EXPECT_EQ(screen.cell(4, 1).foreground, kAnsiGreen);
  EXPECT_EQ(hex(dir.read("TALVO.CFG")),
            "9F 01 62 3A 43 41 4D 50 20 20 20 20 43 3A 57 4F 52 4B 20 20 20 20");
  EXPECT_EQ(handOffValue(dir, "args"), "alpha");
}

TEST(Machine, NegativeTroopNumbersReadAndStoredLowByteFirst) {
  TempDir dir;
  installRecordsScript(dir);
  dir.write("TALVO.CFG", bytes({0x00, 0x80}));
  auto session = startOnTargetMachine(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  EXPECT_EQ(trimmedRow(session->screen(), 1),
            std::string(25, ' ') + "TROOP-32768 TALVO RECORDS CONFIGURATION");
  ASSERT_TRUE(answer(*session, {troop("-12"), sameDisk("Y")}));
  const auto result = session->waitExit(kRunEnds);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0xF4, 0xFF}) + "CAMP      WORK      "));
}

TEST(Machine, AFileOfFiveGibibytesGetsItsRecordAndKeepsItsTail) {
  constexpr std::uint64_t kLength = std::uint64_t{5} << 30;
  TempDir dir;
  installRecordsScript(dir);
  // Sparse: the holes take no room on the disk.
  {
    const int fd = ::open(dir.file("TALVO.CFG").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const bool made = ::pwrite(fd, "\x7B\x00", 2, 0) == 2 &&
                      ::ftruncate(fd, static_cast<off_t>(kLength)) == 0 &&
                      ::pwrite(fd, "TAIL", 4, static_cast<off_t>(kLength - 4)) == 4;
    ::close(fd);
    if (!made) GTEST_SKIP() << "no sparse 5 GiB file here: " << std::strerror(errno);
  }
  auto session = startOnTargetMachine(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  EXPECT_EQ(trimmedRow(session->screen(), 1),
            std::string(25, ' ') + "TROOP 123 TALVO RECORDS CONFIGURATION");
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  const auto result = session->waitExit(kRunEnds);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(trimmedRow(session->screen(), 7), "RECORDS SCRIPT RAN");

  const int fd = ::open(dir.file("TALVO.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  std::string record(22, '\0');
  std::string tail(4, '\0');
  EXPECT_EQ(::pread(fd, record.data(), record.size(), 0), 22);
  EXPECT_EQ(::pread(fd, tail.data(), tail.size(), static_cast<off_t>(kLength - 4)), 4);
  ::close(fd);
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), kLength);
  EXPECT_EQ(hex(record), hex(bytes({0x9F, 0x01}) + "CAMP      WORK      "));
  EXPECT_EQ(tail, "TAIL");
}

// Typed numbers are formed with a 64-bit significand on every machine,
// whatever its own long double: 2.50000011920928956 lies a little above the
// halfway point between the singles 2.5 and 2.5000002 at 64 bits (a double
// would round it onto that point and on to 2.5, stored as 2).
TEST(Machine, AnAnswerNearAHalfwayPointIsStoredAsEverywhere) {
  TempDir dir;
  installRecordsScript(dir);
  auto session = startOnTargetMachine(dir);
  ASSERT_TRUE(answer(*session, {troop("2.50000011920928956"), sameDisk("Y")}));
  const auto result = session->waitExit(kRunEnds);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x03, 0x00}) + "CAMP      WORK      "));
}

TEST(Machine, FailureReports) {
  struct Case {
    const char* name;
    bool folderAsFile;  // TALVO.CFG a folder: access denied at the open
    std::vector<Answer> answers;
    int number;
    int step;
    int row;
    std::string lineOnError;  // on the row below the report, where there is one to check
  };
  const Case cases[] = {
      {"TALVO.CFG a folder",
       true,
       {},
       75,
       1,
       2,
       "talvocfg: TALVO.CFG: Is a directory (error 75 at step 1)"},
      {"a troop number outside 16 bits once rounded",
       false,
       {troop("32767.5"), sameDisk("Y")},
       6,
       11,
       8,
       ""},
      {"the largest single, typed: taken, then outside 16 bits",
       false,
       {troop("340282356779733661e21"), sameDisk("Y")},
       6,
       11,
       8,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsScript(dir);
    if (c.folderAsFile) {
      ASSERT_EQ(::mkdir(dir.file("TALVO.CFG").c_str(), 0755), 0);
    }
    auto session = startOnTargetMachine(dir);
    ASSERT_TRUE(answer(*session, c.answers));
    const auto result = session->waitExit(kRunEnds);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    const std::string report = reportText(c.number, c.step);
    EXPECT_EQ(textAt(session->screen(), c.row, 1, report.size()), report);
    EXPECT_EQ(session->screen().cell(c.row, 1).foreground, kAnsiLightGrey);
    if (!c.lineOnError.empty()) {
      EXPECT_EQ(trimmedRow(session->screen(), c.row + 1), c.lineOnError);
    }
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

TEST(Machine, ALoneEscClearsTheEntryQuickly) {
  TempDir dir;
  auto session = startOnTargetMachine(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  session->send("12");
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& screen) {
    return textAt(screen, kTroopQuestion.row, kTroopQuestion.entryColumn, 2) == "12";
  }));
  const auto sent = std::chrono::steady_clock::now();
  session->send("\x1b");
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& screen) {
    return textAt(screen, kTroopQuestion.row, kTroopQuestion.entryColumn, 2) == "  " &&
           screen.cursorColumn() == kTroopQuestion.entryColumn;
  }));
  // The pause that tells a lone Esc is 100 ms; an emulator's start-up of
  // the read adds little to it.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  // An escape sequence that arrives whole is still one key: Left arrow
  // erases the "6" before it.
  session->send("56\x1b[D");
  EXPECT_TRUE(session->waitUntil([](const VtermScreen& screen) {
    return textAt(screen, kTroopQuestion.row, kTroopQuestion.entryColumn, 2) == "5 " &&
           screen.cursorColumn() == kTroopQuestion.entryColumn + 1;
  }));
}

}  // namespace
}  // namespace e2e
