// "TALVO.CFG" through the real binary: the title shows what is stored, any
// bytes are a valid record, and every file fault ends in its number with the
// file holding only what the failing call let through.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e_support.hpp"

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
    ASSERT_TRUE(waitForEntry(*session, 4, 15));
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
  const Call calls[] = {{"open", 1, false}, {"pread", 1, false}, {"pwrite", 12, false},
                        {"fsync", 12, true}, {"close", 12, true}};
  const Failure failures[] = {{"EIO", 72}, {"ENOSPC", 51}, {"EROFS", 70}, {"EMFILE", 67}};
  std::vector<FaultCase> cases;
  for (const auto& call : calls) {
    for (const auto& failure : failures) {
      cases.push_back({std::string(call.name) + "=" + failure.errnoName, failure.error, call.position,
                       call.afterTheWrite});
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
  options.arguments = {"-c", std::string("ulimit -n 4 && exec ") + kProgram};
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
  TempDir dir;
  const std::string stored = bytes({0x2A, 0x00});
  dir.write("TALVO.CFG", stored);
  ASSERT_EQ(::chmod(dir.file("TALVO.CFG").c_str(), 0444), 0);
  SessionOptions options;
  options.preamble = "$ talvocfg\r\n";
  if (::geteuid() == 0) {
    // Root may write anything: the program runs as an ordinary user.
    options.runAsUser = 65534;
    options.runAsGroup = 65534;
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

}  // namespace
}  // namespace e2e
