// What a Linux user sees beyond the 25x80 screen: the plain-language line
// on standard error after a failure, and the refusal of a dumb terminal.

#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/e2e_support.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {
namespace {

std::string realPath(const TempDir& dir) { return std::filesystem::canonical(dir.path()).string(); }

TEST(Diagnostic, AfterTheReportALineOnStandardErrorSaysWhatFailed) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    SessionOptions options;
    std::vector<Answer> answers;
    int reportRow;
    int number;
    int position;
    std::function<std::string(const TempDir&)> line;
  };
  const auto makeFolder = [](const std::string& path) { ::mkdir(path.c_str(), 0755); };
  const auto readOnlyFile = [](const TempDir& dir) {
    dir.write("TALVO.CFG", bytes({0x2A, 0x00}));
    ::chmod(dir.file("TALVO.CFG").c_str(), 0444);
  };
  const auto readOnlyLine = [](const TempDir&) {
    return std::string(
        "talvocfg: TALVO.CFG: read-only: no write permission bit set (error 75 at step 1)");
  };
  SessionOptions asNobody;
  asNobody.runAsUser = 65534;
  asNobody.runAsGroup = 65534;
  std::vector<Case> cases = {
      {"no talvo.exe",
       [](const TempDir&) {},
       {},
       {troop("415"), sameDisk("Y")},
       8,
       53,
       13,
       [](const TempDir& dir) {
         return "talvocfg: talvo.exe: not found in " + realPath(dir) + " (error 53 at step 13)";
       }},
      {"talvo.exe not a program",
       [](const TempDir& dir) { dir.write("talvo.exe", "plain text\n"); },
       {},
       {troop("415"), sameDisk("Y")},
       8,
       206,
       13,
       [](const TempDir&) {
         return std::string(
             "talvocfg: talvo.exe: not a program for this machine (error 206 at step 13)");
       }},
      {"a troop number beyond single precision",
       [](const TempDir&) {},
       {},
       {troop("1e39")},
       6,
       6,
       5,
       [](const TempDir&) {
         return std::string(
             "talvocfg: the troop number is too large to be stored (error 6 at step 5)");
       }},
      {"the disk full at the write",
       [](const TempDir&) {},
       withFaults("pwrite=ENOSPC"),
       {troop("415"), sameDisk("Y")},
       8,
       51,
       12,
       [](const TempDir&) {
         return std::string("talvocfg: TALVO.CFG: No space left on device (error 51 at step 12)");
       }},
      {"TALVO.CFG a folder",
       [&](const TempDir& dir) { makeFolder(dir.file("TALVO.CFG")); },
       {},
       {},
       2,
       75,
       1,
       [](const TempDir&) {
         return std::string("talvocfg: TALVO.CFG: Is a directory (error 75 at step 1)");
       }},
      // Whoever runs it: root's open would pass, another user's fails; both
      // hear the rule.
      {"TALVO.CFG without a write permission bit", readOnlyFile, {}, {}, 2, 75, 1, readOnlyLine},
  };
  if (::geteuid() == 0) {
    cases.push_back({"TALVO.CFG without a write permission bit, uid 65534",
                     readOnlyFile,
                     asNobody,
                     {},
                     2,
                     75,
                     1,
                     readOnlyLine});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    auto session = start(dir, c.options);
    ASSERT_TRUE(answer(*session, c.answers));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 1);
    const auto& screen = session->screen();
    // The screen's report is as it always was; the line stands below it.
    const std::string report = reportText(c.number, c.position);
    EXPECT_EQ(textAt(screen, c.reportRow, 1, report.size() + 1), report + " ");
    EXPECT_EQ(trimmedRow(screen, c.reportRow + 1), c.line(dir));
    EXPECT_EQ(screen.cursorRow(), c.reportRow + 2);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
  }
}

TEST(Diagnostic, StandardErrorElsewhereGetsTheLineAndTheTerminalOnlyTheReport) {
  TempDir dir;
  // A shell puts standard error into a file, then becomes the program.
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"-c", std::string("exec \"$0\" 2>err.txt"), kProgram};
  options.environment.push_back(std::string("ASAN_OPTIONS=") + kSanitizerOptions);
  PtySession session("/bin/sh", options);
  ASSERT_TRUE(answer(session, {troop("415"), sameDisk("Y")}));
  ASSERT_TRUE(session.waitExit());
  EXPECT_EQ(dir.read("err.txt"),
            "talvocfg: talvo.exe: not found in " + realPath(dir) + " (error 53 at step 13)\n");
  EXPECT_EQ(textAt(session.screen(), 8, 1, 25), reportText(53, 13));
  EXPECT_EQ(trimmedRow(session.screen(), 9), "");
  EXPECT_EQ(session.screen().cursorRow(), 9);
}

// Standard error is a file under a file-size limit, as well as the record
// file: the record's failure is reported, and the line after it is written
// as far as the limit lets it, never turning the failure into SIGXFSZ.
TEST(Diagnostic, AFileSizeLimitOnStandardErrorCutsTheLineNotTheStatus) {
  struct Case {
    const char* name;
    const char* redirect;
    std::string before;  // err.txt before the run
    std::string after;
  };
  const Case cases[] = {
      {"a new file", "2>err.txt", "", "talvocfg: "},
      {"appended to a file at the limit", "2>>err.txt", "0123456789", "0123456789"},
  };
  const std::string stored = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    TAILTAIL";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", stored);
    dir.write("err.txt", c.before);
    std::unique_ptr<PtySession> session;
    {
      const testing_support::ScopedFileSizeLimit limit(10);
      ASSERT_TRUE(limit.lowered());
      session = startAfter(dir, std::string("exec ") + c.redirect);
    }
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    const auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(textAt(session->screen(), 8, 1, 25), reportText(51, 12));
    EXPECT_EQ(dir.read("err.txt"), c.after);
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// Standard error a pipe whose reader has gone: the line is lost, the
// report and the status are not.
TEST(Diagnostic, StandardErrorIntoABrokenPipeKeepsTheStatus) {
  const std::string stored = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    ";
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", stored);
  // The reader's open meets the shell's, then the reader goes at once.
  auto session = startAfter(dir, "mkfifo pipe && { (exec <pipe) & } && exec 2>pipe");
  ASSERT_TRUE(answer(*session, {troop("1E39")}));
  const auto result = session->waitExit();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(textAt(session->screen(), 6, 1, 23), reportText(6, 5));
  EXPECT_EQ(dir.read("TALVO.CFG"), stored);
}

TEST(Diagnostic, ADumbTerminalIsRefusedUntouched) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.environment = {"TERM=dumb"};
  auto session = start(dir, options);
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 1);
  // One line, and not one escape sequence.
  EXPECT_EQ(session->output(),
            "talvocfg: TERM=dumb: this terminal cannot show the 25x80 screen\r\n");
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
  EXPECT_FALSE(dir.exists("handoff.txt"));
  EXPECT_TRUE(sameModes(session->modes(), freshModes()));
}

}  // namespace
}  // namespace e2e
