// "TALVO.CFG" through the real binary: the title shows what is stored, any
// bytes are a valid record, and every file fault ends in its number with the
// file holding only what the failing call let through.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/odd_files.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {
namespace {

struct TitleCase {
  const char* name;
  std::optional<std::string> stored;  // nullopt: no file at all
  std::string title;                  // row 1 from column 26
};

TEST(RecordFileEndToEnd, TitleLineShowsTheStoredTroopNumber) {
  const TitleCase cases[] = {
      {"no file", std::nullopt, "TROOP 0 TALVO RECORDS CONFIGURATION"},
      {"empty file", std::string(), "TROOP 0 TALVO RECORDS CONFIGURATION"},
      {"7 in one byte", bytes({0x07}), "TROOP 7 TALVO RECORDS CONFIGURATION"},
      {"123", bytes({0x7B, 0x00}), "TROOP 123 TALVO RECORDS CONFIGURATION"},
      {"-5", bytes({0xFB, 0xFF}), "TROOP-5 TALVO RECORDS CONFIGURATION"},
      {"FF FF", bytes({0xFF, 0xFF}), "TROOP-1 TALVO RECORDS CONFIGURATION"},
      {"32767", bytes({0xFF, 0x7F}), "TROOP 32767 TALVO RECORDS CONFIGURATION"},
      {"-32768", bytes({0x00, 0x80}), "TROOP-32768 TALVO RECORDS CONFIGURATION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.stored) dir.write("TALVO.CFG", *c.stored);
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    const auto& screen = session->screen();
    EXPECT_EQ(textAt(screen, 1, 1, 25), std::string(25, ' '));
    EXPECT_EQ(textAt(screen, 1, 26, c.title.size()), c.title);
    for (int column = 1; column < 26 + static_cast<int>(c.title.size()); ++column) {
      ASSERT_EQ(screen.cell(1, column).foreground, kAnsiGreen) << "column " << column;
      ASSERT_EQ(screen.cell(1, column).background, kAnsiBlack) << "column " << column;
    }
    // Past the title, row 1 is as the clear left it.
    EXPECT_EQ(screen.cell(1, 26 + static_cast<int>(c.title.size())).foreground, kAnsiLightGrey);
    // Created empty when it was not there; nothing written yet.
    EXPECT_EQ(dir.read("TALVO.CFG"), c.stored.value_or(""));
  }
}

TEST(RecordFileEndToEnd, WholeRunKeepsTheBytesAfterTheRecordAndGrowsShortFiles) {
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;
  };
  const std::string record = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
  const Case cases[] = {
      {"1 byte", bytes({0x07}), record},
      {"22 bytes", std::string(22, 'z'), record},
      {"30 bytes", std::string(22, 'z') + "TAILTAIL", record + "TAILTAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", c.stored);
    auto session = start(dir);
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.expected));
  }
}

struct FaultCase {
  std::string faults;
  int error;
  int position;
  bool recordWritten;  // whether the new record reached the file
};

// Every file call on the record, failing with each of the usual errors,
// and the number each gives.
std::vector<FaultCase> fileFaultCases() {
  struct Call {
    const char* name;
    int position;
    bool afterTheWrite;
  };
  struct Failure {
    const char* errnoName;
    int error;
  };
  const Call calls[] = {{"open", 1, false},
                        {"pread", 1, false},
                        {"pwrite", 12, false},
                        {"fsync", 12, true},
                        {"close", 12, true}};
  const Failure failures[] = {{"EIO", 72}, {"ENOSPC", 51}, {"EROFS", 70}, {"EMFILE", 67}};
  std::vector<FaultCase> cases;
  for (const auto& call : calls) {
    for (const auto& failure : failures) {
      cases.push_back({std::string(call.name) + "=" + failure.errnoName, failure.error,
                       call.position, call.afterTheWrite});
    }
  }
  cases.push_back({"open=EACCES", 75, 1, false});
  cases.push_back({"pwrite=zero", 51, 12, false});  // a write that makes no progress
  return cases;
}

TEST(RecordFileEndToEnd, FileFaultsEndInTheirNumberAndKeepTheFile) {
  const std::vector<FaultCase> cases = fileFaultCases();
  const std::string stored = bytes({0x07, 0x00}) + std::string(20, 'o') + "TAIL";
  const std::string written = bytes({0x9F, 0x01}) + "CAMP      WORK      TAIL";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", stored);
    auto session = start(dir, withFaults(c.faults));
    if (c.position > 1) {
      ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    }
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    const auto& screen = session->screen();
    // Before the clear the report goes below the start cursor (row 1);
    // after the dialogue, below the last answer (row 7).
    const int reportRow = c.position == 1 ? 2 : 8;
    const std::string expected = reportText(c.error, c.position);
    EXPECT_EQ(textAt(screen, reportRow, 1, expected.size()), expected);
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.recordWritten ? written : stored));
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

TEST(RecordFileEndToEnd, PartialWritesAreContinuedUntilTheRecordIsWhole) {
  TempDir dir;
  installRecordsDouble(dir);
  auto session = start(dir, withFaults("pwrite=short"));
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x9F, 0x01}) + "CAMP      WORK      "));
}

TEST(RecordFileEndToEnd, NoFreeDescriptorIsError67) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to report";
#endif
  TempDir dir;
  SessionOptions options;
  options.workDir = dir.path();
  // Descriptors 0 to 2 and the terminal: none is left for the file.
  options.arguments = {"-c", "ulimit -n 4 && exec \"$0\"", kProgram};
  PtySession session("/bin/sh", options);
  auto result = session.waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(textAt(session.screen(), 2, 1, 24), reportText(67, 1));
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
}

TEST(RecordFileEndToEnd, RemovedCurrentFolderIsPathNotFoundAndNothingIsCreated) {
  TempDir dir;
  const std::string folder = dir.file("gone");
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$0\"", kProgram, folder};
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  PtySession session("/bin/sh", options);
  auto result = session.waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(textAt(session.screen(), 2, 1, 24), reportText(76, 1));
}

TEST(RecordFileEndToEnd, ReadOnlyFileIsError75BeforeTheScreenIsTouched) {
  struct User {
    const char* name;
    std::optional<uid_t> uid;
  };
  // Root, whose open no permission bit stops, as well as an ordinary user.
  std::vector<User> users{{"as this user", std::nullopt}};
  if (::geteuid() == 0) users.push_back({"as uid 65534", 65534});
  for (const User& user : users) {
    SCOPED_TRACE(user.name);
    TempDir dir;
    const std::string stored = bytes({0x2A, 0x00});
    dir.write("TALVO.CFG", stored);
    ASSERT_EQ(::chmod(dir.file("TALVO.CFG").c_str(), 0444), 0);
    SessionOptions options;
    options.preamble = "$ talvocfg\r\n";
    if (user.uid) {
      options.runAsUser = *user.uid;
      options.runAsGroup = *user.uid;
    }
    auto session = start(dir, options);
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(trimmedRow(session->screen(), 1), "$ talvocfg");
    EXPECT_EQ(textAt(session->screen(), 3, 1, 24), reportText(75, 1));
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// Anything but a regular file at "TALVO.CFG" (links to one are followed)
// ends the run at step 1 without waiting, and nothing reaches it.
TEST(RecordFileEndToEnd, OddFilesEndTheRunAtStep1WithNothingWritten) {
  for (const OddCase& c : kOddCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    const OddFile odd(dir, c.kind);
    if (!odd.trouble().empty()) {
      if (::geteuid() == 0) {
        ADD_FAILURE() << "cannot make it: " << odd.trouble();
      } else {
        std::cout << "[ SKIPPED ROW ] " << c.name << ": " << odd.trouble()
                  << " (making it needs root)" << std::endl;
      }
      continue;
    }
    auto session = start(dir);
    auto result = session->waitExit();
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(textAt(session->screen(), 2, 1, 24), reportText(c.error, 1));
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_EQ(hex(odd.written()), "");
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

// A file-size limit below the record's 22 bytes: the write fails as a
// write, not by the signal, the bytes it got through are put back, and the
// report comes with the terminal given back.
TEST(RecordFileEndToEnd, FileSizeLimitFailsTheWriteAtStep12AndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // nullopt: the run creates it
    rlim_t limit;
  };
  const std::string thirty = bytes({0x9F, 0x01}) + "C:CAMP    C:WORK    TAILTAIL";
  const Case cases[] = {
      {"30 bytes, limit 10", thirty, 10},      {"30 bytes, limit 0", thirty, 0},
      {"30 bytes, limit 21", thirty, 21},      {"1 byte, limit 10", bytes({0x07}), 10},
      {"no file, limit 10", std::nullopt, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    if (c.stored) dir.write("TALVO.CFG", *c.stored);
    std::unique_ptr<PtySession> session;
    {
      const testing_support::ScopedFileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.lowered());
      session = start(dir);
    }
    ASSERT_TRUE(answer(*session, {troop("7"), sameDisk("N"), camping("Q"), work("Z")}));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_EQ(result->exitCode, 1);
    // Below the last answer, on row 9.
    EXPECT_EQ(textAt(session->screen(), 11, 1, 25), reportText(51, 12));
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    ASSERT_TRUE(dir.exists("TALVO.CFG"));
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.stored.value_or("")));
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

}  // namespace
}  // namespace e2e
