// The whole job through the real binary: the four questions with their
// repeat rules, the record written, and the hand-off to "talvo.exe".

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// The two path fields as a Y answer stores them: each name without a drive, filled with blanks to
// 10 bytes. Behind the two-byte troop number they make a record of 22 bytes.
const std::string kSameDiskPaths = "CAMP      WORK      ";

// Takes each question at least once and two of them through a repeat: 0 asks for the troop number
// again, and a small n is not taken for N. The answers b and C then give the two paths their
// drives.
TEST(DialogueEndToEnd, WorkedExampleFromAFirstRun) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options = withIoctlProbe(dir.file("ioctl.log"));
  options.arguments = {"alpha", "two words"};
  auto session = start(dir, options);
  ASSERT_TRUE(
      answer(*session, {troop("0"), troop("415"), sameDisk("n"), sameDisk("N"), camping("b")}));
  // The last answer, and a line typed ahead for the records program.
  ASSERT_TRUE(waitForEntry(*session, kWorkQuestion));
  // Both lines go out in one send, once the last question is waiting. The first return ends the
  // drive answer, so the second line is already in the terminal's input when the records program
  // takes over.
  session->send("C\rhello records\r");
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 0);

  const auto& screen = session->screen();
  // Row 4 shows only 415 because the repeated question is answered in the same place, over the
  // earlier 0. Row 10 must hold the double's marker and nothing more, so an echo of the line typed
  // ahead would fail here.
  const std::vector<std::string> rows = {
      std::string(25, ' ') + "TROOP 0 TALVO RECORDS CONFIGURATION",
      "",
      "",
      "Troop number: 415",
      "",
      "Are all files on the same disk (Y/N)? N",
      "",
      "Drive letter of CAMPING files: b",
      "Drive letter of WORK data files: C",
      "RECORDS DOUBLE RAN",
  };
  // Screen rows count from 1 and the list from 0. Rows past the end of the list must be blank, so
  // stray output anywhere on the screen is caught.
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const std::string expected = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
    EXPECT_EQ(trimmedRow(screen, row), expected);
  }
  // The dialogue's texts in green; the records program went on in the
  // colours the run left, from column 1 of row 10, with the cursor hidden.
  for (int row : {4, 6, 8, 9, 10}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.cell(row, 1).foreground, kAnsiGreen);
    EXPECT_EQ(screen.cell(row, 1).background, kAnsiBlack);
  }
  // Column 15 is the first character of the answer, after the 14 of "Troop number: ", so what the
  // user types is green too. Row 2, where nothing is written, keeps the terminal's own colour.
  EXPECT_EQ(screen.cell(4, 15).foreground, kAnsiGreen);
  EXPECT_EQ(screen.cell(2, 1).foreground, kAnsiLightGrey);
  EXPECT_FALSE(screen.cursorVisible());

  // 415 is 0x019F, stored low byte first as 9F 01. Then come two fields of 10 bytes, "b:CAMP" and
  // "C:WORK", each with four blanks behind it.
  EXPECT_EQ(hex(dir.read("TALVO.CFG")),
            "9F 01 62 3A 43 41 4D 50 20 20 20 20 43 3A 57 4F 52 4B 20 20 20 20");
  EXPECT_EQ(handOffValue(dir, "argv[0]"), "talvo.exe");
  EXPECT_EQ(handOffValue(dir, "argv[1]"), "alpha");
  EXPECT_EQ(handOffValue(dir, "argv[2]"), "two words");
  // The argument with a blank in it arrived as one, so there is no third.
  EXPECT_EQ(handOffValue(dir, "argv[3]"), "<no argv[3]>");
  EXPECT_EQ(handOffValue(dir, "cwd"), std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(handOffValue(dir, "cfg"), "9F01623A43414D5020202020433A574F524B20202020");
  EXPECT_EQ(handOffValue(dir, "typed"), "hello records");
  // The typed-ahead line stayed in the terminal's input: nothing was read
  // away and pushed back.
  EXPECT_FALSE(dir.exists("ioctl.log"));
  // The double lists descriptors above 2, so an empty value means that the program let none of its
  // own pass through the exec.
  EXPECT_EQ(handOffValue(dir, "fds"), "");
  // The terminal's modes as they were before the program, the signal
  // handling as the caller left it (nothing blocked or ignored here).
  EXPECT_EQ(handOffValue(dir, "tty_icanon"), "1");
  EXPECT_EQ(handOffValue(dir, "tty_echo"), "1");
  EXPECT_EQ(handOffValue(dir, "tty_isig"), "1");
  EXPECT_EQ(handOffValue(dir, "blocked"), "");
  EXPECT_EQ(handOffValue(dir, "ignored"), "");
}

// One dialogue that ends in a successful hand-off. The record is compared with the whole file, so
// it has to be given in full.
struct ScriptCase {
  const char* name;
  std::vector<Answer> answers;
  std::string record;                             // bytes 0-21 afterwards
  // Rows count from 1; an empty list leaves the screen unchecked.
  std::vector<std::pair<int, std::string>> rows;  // rows to check, trimmed
};

// Each case starts in a fresh folder without a TALVO.CFG, so the record comes from the answers
// alone.
TEST(DialogueEndToEnd, RepeatRulesAndStoredValues) {
  // Answers overwrite what stands on the screen without clearing it: 7 typed over "abc" leaves
  // "7bc", and " Y" over what "yes" and "Y " left gives " Ys". The test for zero comes before
  // rounding, so 0.4 is accepted although it is stored as 0. A half goes to the even neighbour:
  // 2.5 becomes 2, and -32768.5 becomes -32768, stored as 00 80. The key without a code puts a
  // zero byte where the drive letter belongs.
  const ScriptCase cases[] = {
      {"entries that read as 0 ask again; leftovers stay on screen",
       {troop("-0"), troop(""), troop("   "), troop("abc"), troop("7"), sameDisk("Y")},
       bytes({0x07, 0x00}) + kSameDiskPaths,
       {{4, "Troop number: 7bc"}}},
      {"0.4 is accepted and stored as 0",
       {troop("0.4"), sameDisk("Y")},
       bytes({0, 0}) + kSameDiskPaths,
       {}},
      {"12abc is 12", {troop("12abc"), sameDisk("Y")}, bytes({12, 0}) + kSameDiskPaths, {}},
      {"halfway goes to even", {troop("2.5"), sameDisk("Y")}, bytes({2, 0}) + kSameDiskPaths, {}},
      {"-32768.5 rounds into range",
       {troop("-32768.5"), sameDisk("Y")},
       bytes({0x00, 0x80}) + kSameDiskPaths,
       {}},
      {"&HFFFF is -1", {troop("&HFFFF"), sameDisk("Y")}, bytes({0xFF, 0xFF}) + kSameDiskPaths, {}},
      {"same-disk answers other than Y or N ask again",
       {troop("5"), sameDisk("y"), sameDisk("n"), sameDisk("yes"), sameDisk(""), sameDisk("Y "),
        sameDisk(" Y")},
       bytes({5, 0}) + kSameDiskPaths,
       {{6, "Are all files on the same disk (Y/N)?  Ys"}}},
      {"an empty CAMPING answer goes back to the same-disk question",
       {troop("5"), sameDisk("N"), camping(""), sameDisk("Y")},
       bytes({5, 0}) + kSameDiskPaths,
       {{8, "Drive letter of CAMPING files:"}, {9, ""}}},
      {"Y after a pass through the drive questions drops their answers",
       {troop("5"), sameDisk("N"), camping("b"), work(""), sameDisk("Y")},
       bytes({5, 0}) + kSameDiskPaths,
       {{8, "Drive letter of CAMPING files: b"}, {9, "Drive letter of WORK data files:"}}},
      {"only the first character of a drive answer counts",
       {troop("5"), sameDisk("N"), camping("AB"), work("CD")},
       bytes({5, 0}) + "A:CAMP    C:WORK    ",
       {}},
      {"drive answers are used as typed",
       {troop("5"), sameDisk("N"), camping("1"), work("b")},
       bytes({5, 0}) + "1:CAMP    b:WORK    ",
       {}},
      {"a key without a code is a character",
       {troop("5"), sameDisk("N"), camping("\x1b[C"), work("C")},
       bytes({5, 0, 0}) + ":CAMP    C:WORK    ",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    auto session = start(dir);
    ASSERT_TRUE(answer(*session, c.answers));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    // Hex keeps zero bytes and blanks visible in a failure message.
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.record));
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(trimmedRow(session->screen(), row), text) << "row " << row;
  }
}

// The two limits are met at different moments. 1e39 is beyond single precision (about 3.4e38) and
// fails right after the first question. 32767.5 passes there, but rounds to 32768, one more than a
// signed 16-bit field holds, and fails only after the same-disk answer.
TEST(DialogueEndToEnd, TroopNumbersTooLargeEndWithError6AndLeaveTheFile) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    // The step named in the report.
    int position;
    // Two rows below the question answered last: 4 gives 6, and 6 gives 8.
    int reportRow;
  };
  const Case cases[] = {
      {"too large for single precision", {troop("1e39")}, 5, 6},
      {"outside the 16-bit field", {troop("32767.5"), sameDisk("Y")}, 11, 8},
  };
  // An earlier record of 30 bytes, longer than the 22 that a run writes, so both a changed number
  // and a lost tail would show.
  const std::string stored = bytes({0x2A, 0x00}) + std::string(28, '#');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", stored);
    auto session = start(dir);
    ASSERT_TRUE(answer(*session, c.answers));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 1);
    const std::string report = reportText(6, c.position);
    EXPECT_EQ(textAt(session->screen(), c.reportRow, 1, report.size()), report);
    // The report is not in the dialogue's green.
    EXPECT_EQ(session->screen().cell(c.reportRow, 1).foreground, kAnsiLightGrey);
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
    // The double leaves this file whenever it runs, so its absence shows that no hand-off took
    // place.
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

// An ELF header for a machine that is not this one (or of the other class).
std::string foreignElfHeader(bool otherClass) {
  // Starts all zero, so the header announces no program or section headers. The 64-bit layout
  // serves for both classes, because the identification bytes and the machine field lie at the
  // same offsets in each.
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = otherClass ? ELFCLASS32 : ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = otherClass ? EM_X86_64 : (EM_X86_64 == 62 ? EM_AARCH64 : EM_X86_64);
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  // The length is passed along because the header contains zero bytes, at which a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// One way for the start of talvo.exe to fail after a dialogue that went well.
struct HandOffCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  // Handed to withFaults as call=ERRNO; empty runs the program without injected failures.
  std::string faults;
  // The error number expected in the report; the step is 13 in each case.
  int error;
  // Takes effect only when the tests run as root; otherwise the user is an ordinary one already.
  bool asOrdinaryUser = false;
};

TEST(DialogueEndToEnd, HandOffFailuresReportTheirNumberWithTheNewRecordWritten) {
  // Gives back a prepare step. Content and mode are captured by value, since the step runs long
  // after this call has returned.
  auto writeProgram = [](std::string content, mode_t mode = 0755) {
    return [content, mode](const TempDir& dir) {
      dir.write("talvo.exe", content);
      ::chmod(dir.file("talvo.exe").c_str(), mode);
    };
  };
  // Cuts a working program to its first 1024 bytes: the 64-byte ELF header survives, but the parts
  // to be loaded reach past the new end of the file.
  auto truncatedDouble = [](const TempDir& dir) {
    installRecordsDouble(dir);
    std::string image = dir.read("talvo.exe");
    dir.write("talvo.exe", image.substr(0, 1024));
    ::chmod(dir.file("talvo.exe").c_str(), 0755);
  };
  // Different causes may share a number: 53 stands for a missing file and for ENOENT from execve,
  // 206 for content that is no program and for ENOEXEC, 75 for a folder, a missing permission and
  // a busy file.
  const HandOffCase cases[] = {
      {"no talvo.exe", [](const TempDir&) {}, "", 53},
      {"talvo.exe in another case only",
       [](const TempDir& dir) {
         // Executable and with an interpreter line, so a search that ignored case would start it
         // and the expected error 53 would not come.
         dir.write("TALVO.EXE", "#!/bin/sh\n");
         ::chmod(dir.file("TALVO.EXE").c_str(), 0755);
       },
       "", 53},
      {"an empty file", writeProgram(""), "", 206},
      {"a text file", writeProgram("records\n"), "", 206},
      {"an ELF file for another machine", writeProgram(foreignElfHeader(false)), "", 205},
      {"an ELF file of the other class", writeProgram(foreignElfHeader(true)), "", 205},
      {"an ELF header cut short", writeProgram(foreignElfHeader(false).substr(0, 30)), "", 206},
      {"loadable parts past the end of the file", truncatedDouble, "", 5},
      {"a folder named talvo.exe",
       [](const TempDir& dir) { ::mkdir(dir.file("talvo.exe").c_str(), 0755); }, "", 75},
      {"no execute permission",
       [](const TempDir& dir) {
         // A complete program, so that only its mode can be the reason for the refusal.
         installRecordsDouble(dir);
         ::chmod(dir.file("talvo.exe").c_str(), 0644);
       },
       "", 75, true},
      {"the system refuses the format", installRecordsDouble, "execve=ENOEXEC", 206},
      {"too big to start", installRecordsDouble, "execve=E2BIG", 258},
      {"busy", installRecordsDouble, "execve=ETXTBSY", 75},
      {"the file went away", installRecordsDouble, "execve=ENOENT", 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    SessionOptions options = c.faults.empty() ? SessionOptions{} : withFaults(c.faults);
    if (c.asOrdinaryUser && ::geteuid() == 0) {
      options.runAsUser = 65534;
      options.runAsGroup = 65534;
      ::chmod(dir.path().c_str(), 0777);  // so that it can create TALVO.CFG
    }
    auto session = start(dir, options);
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    const std::string report = reportText(c.error, 13);
    EXPECT_EQ(textAt(session->screen(), 8, 1, report.size()), report);
    // Unlike after a successful hand-off, where the cursor stays hidden, a failed one gives it
    // back to the user.
    EXPECT_TRUE(session->screen().cursorVisible());
    // The record is written before the start is tried, so a failure there does not undo it.
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x9F, 0x01}) + kSameDiskPaths));
  }
}

// For a script the kernel starts the interpreter with the path given to execve, followed by the
// arguments. $0 therefore shows the bare name talvo.exe, and -x comes after it.
TEST(DialogueEndToEnd, AScriptIsStartedThroughItsInterpreter) {
  TempDir dir;
  // Writes its line in the NAME=value form of the double's report, so handOffValue can read it as
  // well.
  dir.write("talvo.exe", "#!/bin/sh\necho \"script=$0 $*\" > handoff.txt\n");
  ::chmod(dir.file("talvo.exe").c_str(), 0755);
  SessionOptions options;
  options.arguments = {"-x"};
  auto session = start(dir, options);
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(handOffValue(dir, "script"), "talvo.exe -x");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// An ignored signal stays ignored across execve, so the shell's trap reaches the program, and the
// double in turn, unless the program changes it on the way.
TEST(DialogueEndToEnd, ASignalIgnoredByTheCallerStaysIgnoredThroughTheHandOff) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.workDir = dir.path();
  // No line is typed for the double here; this shortens its wait from 3000 ms to 300.
  options.environment.push_back("RECORDS_DOUBLE_WAIT_MS=300");
  // As under nohup: hang-ups are ignored before the program starts; and
  // others that would end it, one that a full file would send among them.
  options.arguments = {"-c", "trap '' HUP USR1 PIPE ALRM XFSZ; exec \"$0\"", kProgram};
  // The shell replaces itself by exec, so the session's process id is the program's own by the
  // time the signals are sent.
  PtySession session("/bin/sh", options);
  // Once the question stands, the traps are set and the exec is done. Signals sent earlier could
  // still meet the shell before its trap.
  ASSERT_TRUE(waitForEntry(session, kTroopQuestion));
  std::vector<int> ignored = {SIGHUP, SIGUSR1, SIGPIPE, SIGALRM, SIGXFSZ};
  for (const int signo : ignored) ::kill(session.pid(), signo);
  ASSERT_TRUE(answer(session, {troop("415"), sameDisk("Y")}));
  auto result = session.waitExit();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 0);
  // The double lists signals by rising number, and the numbers depend on the platform. On x86-64
  // Linux the expected text is "1,10,13,14,25".
  std::sort(ignored.begin(), ignored.end());
  std::string listed;
  for (const int signo : ignored) listed += (listed.empty() ? "" : ",") + std::to_string(signo);
  EXPECT_EQ(handOffValue(dir, "ignored"), listed);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(DialogueEndToEnd, KeysTypedBeforeTheStartAreTheAnswersAndTheRestReachesTheRecordsProgram) {
  // Whether or not the terminal reports its cursor position, the keys typed ahead must arrive
  // complete and in order.
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a terminal that answers" : "a terminal that never answers");
    TempDir dir;
    installRecordsDouble(dir);
    SessionOptions options = withIoctlProbe(dir.file("ioctl.log"));
    options.answerCursorReport = answers;
    // The first two lines answer the troop and same-disk questions; the third must be left for the
    // double.
    options.typedAhead = "415\rY\rhello records\r";
    auto session = start(dir, options);
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x9F, 0x01}) + kSameDiskPaths));
    EXPECT_EQ(handOffValue(dir, "typed"), "hello records");
    // Nothing was read away and pushed back.
    EXPECT_FALSE(dir.exists("ioctl.log"));
    // Given back without an echo: the screen is as the run left it.
    EXPECT_EQ(trimmedRow(session->screen(), 4), "Troop number: 415");
    // The same-disk question on row 6 was the last one asked, so the double starts on row 7.
    EXPECT_EQ(trimmedRow(session->screen(), 7), "RECORDS DOUBLE RAN");
  }
}

// A plain open of a FIFO for reading waits until a writer comes, and none does here. A program
// that opened it that way would hang instead of reporting error 206.
TEST(DialogueEndToEnd, AFifoInPlaceOfTheProgramIsRefusedWithoutWaiting) {
  TempDir dir;
  // Without the FIFO the run would only meet a missing file, so the test stops here if it cannot
  // be made.
  ASSERT_EQ(::mkfifo(dir.file("talvo.exe").c_str(), 0755), 0);
  auto session = start(dir);
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 1);
  const std::string report = reportText(206, 13);
  EXPECT_EQ(textAt(session->screen(), 8, 1, report.size()), report);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The program takes no options of its own: even these run the dialogue and
// go on to the records program unchanged.
TEST(DialogueEndToEnd, HelpAndVersionAreHandedOnToTheRecordsProgram) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.arguments = {"--help", "--version"};
  auto session = start(dir, options);
  // The extra return is left over after the answer. It gives the double an empty line at once, so
  // it need not wait out its three seconds.
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y\r")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(handOffValue(dir, "argv[1]"), "--help");
  EXPECT_EQ(handOffValue(dir, "argv[2]"), "--version");
  EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x9F, 0x01}) + kSameDiskPaths));
}

}  // namespace
}  // namespace e2e
