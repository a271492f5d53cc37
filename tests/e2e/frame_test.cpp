// The program frame on a real terminal: the take-over keeps what the
// terminal showed, every way out gives the terminal back, signals from
// outside are not keys, and a resize repaints.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

void makeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }

// The line on standard error when "TALVO.CFG" is a folder.
constexpr const char* kDirectoryDiagnostic =
    "talvocfg: TALVO.CFG: Is a directory (error 75 at step 1)";

TEST(Frame, FailureBeforeTheClearKeepsTheScreenAndReportsBelowTheStartCursor) {
  TempDir dir;
  makeFolder(dir.file("TALVO.CFG"));  // opening a folder for writing is access denied
  SessionOptions options;
  options.preamble = "$ ls\r\nnotes.txt\r\n$ talvocfg\r\n";
  auto session = start(dir, options);
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 1);

  const auto& screen = session->screen();
  EXPECT_EQ(trimmedRow(screen, 1), "$ ls");
  EXPECT_EQ(trimmedRow(screen, 2), "notes.txt");
  EXPECT_EQ(trimmedRow(screen, 3), "$ talvocfg");
  // The start cursor stood at column 1 of row 4; the report still starts a
  // new row.
  EXPECT_EQ(trimmedRow(screen, 4), "");
  EXPECT_EQ(textAt(screen, 5, 1, 24), reportText(75, 1));
  EXPECT_EQ(screen.cell(5, 1).foreground, kAnsiLightGrey);
  EXPECT_EQ(screen.cell(5, 1).background, kAnsiBlack);
  // One line end after the release, then what failed in plain words on
  // standard error (the same terminal here); the shell's prompt gets the
  // row below.
  EXPECT_EQ(trimmedRow(screen, 6), "talvocfg: TALVO.CFG: Is a directory (error 75 at step 1)");
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_TRUE(sameModes(session->modes(), freshModes()));
}

// Before the first clear the report goes right below the text the window
// shows, in a window of any height: a cursor below row 25 moves nothing.
TEST(Frame, StartCursorBelowRow25GetsTheReportRightBelowIt) {
  TempDir dir;
  makeFolder(dir.file("TALVO.CFG"));
  SessionOptions options;
  options.rows = 40;
  for (int i = 1; i <= 35; ++i) options.preamble += "line " + std::to_string(i) + "\r\n";
  // The cursor now stands on row 36.
  auto session = start(dir, options);
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  const auto& screen = session->screen();
  EXPECT_TRUE(screen.scrollback().empty());
  EXPECT_EQ(trimmedRow(screen, 1), "line 1");
  EXPECT_EQ(trimmedRow(screen, 35), "line 35");
  EXPECT_EQ(trimmedRow(screen, 36), "");
  EXPECT_EQ(textAt(screen, 37, 1, 24), reportText(75, 1));
  EXPECT_EQ(trimmedRow(screen, 38), kDirectoryDiagnostic);
  EXPECT_EQ(screen.cursorRow(), 39);
}

// Text without a line end on the window's last row (a prompt, printf
// 'abc') survives a report before the first clear, in a window of any
// height: the report stands on the row right below it, and only the rows
// that the report and the line end after it need scroll off the top, two
// (three with the line on standard error on the same terminal).
TEST(Frame, TextOnTheLastRowSurvivesAReportBeforeTheClear) {
  for (const int rows : {24, 25, 26, 48}) {
    for (const bool diagnosticShown : {false, true}) {
      SCOPED_TRACE(std::to_string(rows) + " rows" +
                   (diagnosticShown ? "" : ", standard error to /dev/null"));
      TempDir dir;
      makeFolder(dir.file("TALVO.CFG"));
      SessionOptions options;
      options.rows = rows;
      for (int i = 1; i < rows; ++i) options.preamble += "line " + std::to_string(i) + "\r\n";
      options.preamble += "$ abc";
      auto session =
          diagnosticShown ? start(dir, options) : startAfter(dir, "exec 2>/dev/null", options);
      const auto result = session->waitExit();
      ASSERT_TRUE(result);
      EXPECT_EQ(result->exitCode, 1);
      const auto& screen = session->screen();
      const int scrolled = diagnosticShown ? 3 : 2;
      ASSERT_EQ(screen.scrollback().size(), static_cast<std::size_t>(scrolled));
      for (int i = 1; i <= scrolled; ++i) {
        std::string line = screen.scrollback()[static_cast<std::size_t>(i - 1)];
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(line, "line " + std::to_string(i));
      }
      const int textRow = rows - scrolled;
      EXPECT_EQ(trimmedRow(screen, 1), "line " + std::to_string(scrolled + 1));
      EXPECT_EQ(trimmedRow(screen, textRow - 1), "line " + std::to_string(rows - 1));
      EXPECT_EQ(trimmedRow(screen, textRow), "$ abc");
      EXPECT_EQ(textAt(screen, textRow + 1, 1, 24), reportText(75, 1));
      EXPECT_EQ(screen.cell(textRow + 1, 1).foreground, kAnsiLightGrey);
      if (diagnosticShown) {
        EXPECT_EQ(trimmedRow(screen, textRow + 2), kDirectoryDiagnostic);
      }
      // The shell's prompt gets the last row, blank.
      EXPECT_EQ(trimmedRow(screen, rows), "");
      EXPECT_EQ(screen.cursorRow(), rows);
      EXPECT_EQ(screen.cursorColumn(), 1);
      EXPECT_TRUE(screen.cursorVisible());
      EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    }
  }
}

// The terminal is never asked where its cursor stands: answers it gives
// anyway, and bytes typed ahead that look like one, move nothing, and the
// report stands right below the shell's line at once.
TEST(Frame, AReportBeforeTheClearAsksTheTerminalNothing) {
  struct Case {
    const char* name;
    std::string reply;  // the terminal's answer, were it asked; empty: it never answers
    std::string typedAhead;
    int rows;
  };
  const Case cases[] = {
      {"a terminal whose answer would be row 2147483647", "\x1b[2147483647;1R", "", 25},
      {"a terminal whose answer would be past a 60-row window", "\x1b[99999;99999R", "", 60},
      {"typed ahead, a terminal that never answers", "", "\x1b[99999;99999R", 25},
      {"a 20-row window", "\x1b[99999;99999R", "", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeFolder(dir.file("TALVO.CFG"));
    SessionOptions options;
    options.rows = c.rows;
    options.preamble = "$ talvocfg\r\n";
    options.answerCursorReport = !c.reply.empty();
    if (!c.reply.empty()) options.cursorReply = c.reply;
    options.typedAhead = c.typedAhead;
    auto session = start(dir, options);
    const auto result = session->waitExit(3s);
    ASSERT_TRUE(result) << "did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - session->startedAt(), 1s);
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(session->output().find("\x1b[6n"), std::string::npos);
    const auto& screen = session->screen();
    EXPECT_TRUE(screen.scrollback().empty());
    EXPECT_EQ(trimmedRow(screen, 1), "$ talvocfg");
    EXPECT_EQ(textAt(screen, 3, 1, 24), reportText(75, 1));
    EXPECT_EQ(screen.cell(3, 1).foreground, kAnsiLightGrey);
    EXPECT_EQ(trimmedRow(screen, 4), kDirectoryDiagnostic);
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
  }
}

TEST(Frame, TheStartAsksTheTerminalNothing) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a terminal that answers" : "a terminal that never answers");
    TempDir dir;
    SessionOptions options;
    options.answerCursorReport = answers;
    auto session = start(dir, options);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    EXPECT_EQ(textAt(session->screen(), 1, 26, 35), "TROOP 0 TALVO RECORDS CONFIGURATION");
    EXPECT_EQ(session->output().find("\x1b[6n"), std::string::npos);
  }
}

// A failure before the clear, whatever the terminal would answer to a
// position query: the report goes on a row of its own below the terminal's
// cursor, and nothing above it is overwritten.
TEST(Frame, FailureBeforeTheClearReportsBelowTheTerminalsCursorWhateverItAnswers) {
  std::string fullWindow;
  for (int i = 1; i <= 24; ++i) fullWindow += "line " + std::to_string(i) + "\r\n";
  fullWindow += "line 25";
  struct Case {
    const char* name;
    std::string preamble;
    bool answers;
    std::optional<std::string> reply;
    std::chrono::milliseconds delay;
    std::vector<std::string> rows;  // rows 1 on, as they must read afterwards
  };
  const std::string shell = "$ ls\r\nnotes.txt\r\n$ talvocfg";
  // The report as a row reads with its last blank trimmed.
  const std::string report = "Error 75  at pgm-ctr: 1";
  const std::vector<std::string> belowShell = {"$ ls", "notes.txt", "$ talvocfg", report,
                                               kDirectoryDiagnostic};
  const Case cases[] = {
      {"never answers", shell, false, std::nullopt, 0ms, belowShell},
      {"never answers, the cursor at a line start",
       shell + "\r\n",
       false,
       std::nullopt,
       0ms,
       {"$ ls", "notes.txt", "$ talvocfg", "", report, kDirectoryDiagnostic}},
      {"answers too late", shell, true, std::nullopt, 1500ms, belowShell},
      {"answers without a column", shell, true, "\x1b[12;R", 0ms, belowShell},
      {"answers in the private form", shell, true, "\x1b[?12;1R", 0ms, belowShell},
      {"never answers, the cursor on the last row",
       fullWindow,
       false,
       std::nullopt,
       0ms,
       {"line 4", "line 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeFolder(dir.file("TALVO.CFG"));
    SessionOptions options;
    options.preamble = c.preamble;
    options.answerCursorReport = c.answers;
    options.cursorReply = c.reply;
    options.replyDelay = c.delay;
    const auto started = std::chrono::steady_clock::now();
    auto session = start(dir, options);
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 1);
    // The wait for an answer is bounded.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    const auto& screen = session->screen();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(trimmedRow(screen, static_cast<int>(i) + 1), c.rows[i]);
    }
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_TRUE(screen.cursorVisible());
  }
  // On the last row the whole window scrolled: the first line went into
  // the history and the report stood on row 25 below "line 25"; the line
  // ends after the release and after the line on standard error scrolled
  // twice more.
  TempDir dir;
  makeFolder(dir.file("TALVO.CFG"));
  SessionOptions options;
  options.preamble = fullWindow;
  options.answerCursorReport = false;
  auto session = start(dir, options);
  ASSERT_TRUE(session->waitExit());
  const auto& screen = session->screen();
  ASSERT_FALSE(screen.scrollback().empty());
  EXPECT_EQ(screen.scrollback().front().substr(0, 6), "line 1");
  EXPECT_EQ(trimmedRow(screen, 22), "line 25");
  EXPECT_EQ(textAt(screen, 23, 1, 24), reportText(75, 1));
  EXPECT_EQ(screen.cell(23, 1).foreground, kAnsiLightGrey);
  EXPECT_EQ(trimmedRow(screen, 24), kDirectoryDiagnostic);
}

TEST(Frame, TheRunClearsInLightGreyAndWaitsInRawModes) {
  TempDir dir;
  SessionOptions options;
  options.preamble = "old text that the clear removes";
  auto session = start(dir, options);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  const auto& screen = session->screen();
  EXPECT_EQ(textAt(screen, 1, 1, 25), std::string(25, ' '));
  for (int row = 2; row <= 25; ++row) {
    if (row == 4) continue;
    SCOPED_TRACE(row);
    EXPECT_EQ(trimmedRow(screen, row), "");
    EXPECT_EQ(screen.cell(row, 1).foreground, kAnsiLightGrey);
    EXPECT_EQ(screen.cell(row, 1).background, kAnsiBlack);
  }
  // The raw modes while the program waits: no echo, no line editing, no
  // signal keys but the quit character, and carriage return still read as
  // a line end.
  const termios modes = session->modes();
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  EXPECT_EQ(modes.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VQUIT], freshModes().c_cc[VQUIT]);
  EXPECT_NE(modes.c_iflag & ICRNL, 0u);
  EXPECT_EQ(modes.c_iflag & IXON, 0u);
}

struct SignalCase {
  const char* name;
  int signo;
};

// Every signal whose default action ends the process: the ones that end it
// through the program end, then the ones restored in their handler (32 and
// 33 are the real-time signals the C library keeps for itself).
TEST(Frame, SignalsFromOutsideEndTheProgramAndGiveTheTerminalBack) {
  const SignalCase cases[] = {
      {"TERM", SIGTERM},   {"HUP", SIGHUP},     {"INT", SIGINT},
      {"QUIT", SIGQUIT},   {"USR1", SIGUSR1},   {"USR2", SIGUSR2},
      {"ALRM", SIGALRM},   {"PIPE", SIGPIPE},   {"VTALRM", SIGVTALRM},
      {"PROF", SIGPROF},   {"PWR", SIGPWR},     {"STKFLT", SIGSTKFLT},
      {"IO", SIGIO},       {"RTMIN", SIGRTMIN}, {"RTMIN+5", SIGRTMIN + 5},
      {"RTMAX", SIGRTMAX}, {"SEGV", SIGSEGV},   {"ABRT", SIGABRT},
      {"BUS", SIGBUS},     {"FPE", SIGFPE},     {"ILL", SIGILL},
      {"TRAP", SIGTRAP},   {"SYS", SIGSYS},     {"XCPU", SIGXCPU},
      {"XFSZ", SIGXFSZ},   {"32", 32},          {"33", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stored = std::string("\x07\x00", 2) + std::string(28, 'x');
    dir.write("TALVO.CFG", stored);
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    session->send("12");
    ASSERT_TRUE(session->waitForText(4, "Troop number: 12"));
    session->signal(c.signo);
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->exited);
    EXPECT_EQ(result->termSignal, c.signo);
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_TRUE(session->screen().cursorVisible());
    // The dialogue stays on the screen; the file is as it was.
    EXPECT_EQ(textAt(session->screen(), 4, 1, 16), "Troop number: 12");
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// The program's pid, the only child of the shell that runs it.
pid_t childOf(pid_t shell) {
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}

bool anyRowShows(const VtermScreen& screen, const std::string& text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// SIGTTIN and SIGTTOU sent with kill stop the program as SIGTSTP does (a
// shell reports status 148 for each).
TEST(Frame, StopFromOutsideGivesTheTerminalBackAndContinueTakesItAgain) {
  const SignalCase cases[] = {{"TSTP", SIGTSTP}, {"TTIN", SIGTTIN}, {"TTOU", SIGTTOU}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SessionOptions options;
    options.workDir = dir.path();
    // A shell with job control, as at a real prompt: it reports the stop,
    // waits for a line, then brings the program back to the foreground.
    options.arguments = {"-mc", "\"$0\"; echo \"status=$?\"; read x; fg", kProgram};
    PtySession session("/bin/bash", options);
    ASSERT_TRUE(waitForEntry(session, kTroopQuestion));
    session.send("41");
    ASSERT_TRUE(session.waitForText(4, "Troop number: 41"));
    const pid_t program = childOf(session.pid());
    ASSERT_GT(program, 0);
    ::kill(program, c.signo);
    ASSERT_TRUE(session.waitUntil(
        [](const VtermScreen& screen) { return anyRowShows(screen, "status=148"); }));
    EXPECT_TRUE(sameModes(session.modes(), freshModes()));
    EXPECT_TRUE(session.screen().cursorVisible());

    session.send("\r");  // the shell's read, then fg
    ASSERT_TRUE(session.waitUntil(
        [&](const VtermScreen&) { return (session.modes().c_lflag & ICANON) == 0; }));
    session.send("5");
    ASSERT_TRUE(session.waitForText(4, "Troop number: 415"));
    // The repaint put back what the shell wrote over.
    EXPECT_NE(session.screen().rowText(1).find("TROOP 0 TALVO RECORDS CONFIGURATION"),
              std::string::npos);
    EXPECT_TRUE(session.screen().cursorVisible());
    EXPECT_EQ(session.screen().cursorRow(), 4);
    EXPECT_EQ(session.screen().cursorColumn(), 18);
  }
}

// Continued in the background (SIGSTOP from outside, then the shell's bg),
// the program stops again when it would take the terminal back, as the
// terminal's job control has it (SIGTTOU), since the terminal belongs to
// the foreground; brought there with fg it takes it back and runs on. An
// interactive shell, as at a real prompt: it starts jobs with the stop
// signals as they came to it.
TEST(Frame, ContinuedInTheBackgroundItWaitsForTheForeground) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"--norc", "--noprofile", "-i"};
  options.environment = {"PS1=$ "};
  PtySession session("/bin/bash", options);
  ASSERT_TRUE(session.waitForText(1, "$"));
  session.send(std::string(kProgram) + "\r");
  ASSERT_TRUE(waitForEntry(session, kTroopQuestion));
  session.send("41");
  ASSERT_TRUE(session.waitForText(4, "Troop number: 41"));
  const pid_t program = childOf(session.pid());
  ASSERT_GT(program, 0);
  ::kill(program, SIGSTOP);
  ASSERT_TRUE(session.waitUntil([&](const VtermScreen&) { return inRawModes(session); }));
  session.send("bg\r");
  session.pumpFor(300ms);
  session.send("jobs > jobs.txt\r");
  ASSERT_TRUE(session.waitUntil([&](const VtermScreen&) { return dir.exists("jobs.txt"); }));
  session.pumpFor(100ms);
  EXPECT_NE(dir.read("jobs.txt").find("Stopped"), std::string::npos) << dir.read("jobs.txt");
  // fg: the screen drawn anew, and the entry goes on.
  session.send("fg\r");
  ASSERT_TRUE(session.waitForText(1, "TROOP 0 TALVO RECORDS CONFIGURATION"));
  ASSERT_TRUE(waitForEntry(session, 4, 17));
  session.send("5\rY\r\r");  // the last line end for the records double
  ASSERT_TRUE(session.waitUntil([&](const VtermScreen&) { return dir.exists("handoff.txt"); }));
  EXPECT_EQ(hex(dir.read("TALVO.CFG").substr(0, 2)), hex(bytes({0x9F, 0x01})));
}

TEST(Frame, ResizeRepaintsFromTheModel) {
  TempDir dir;
  dir.write("TALVO.CFG", std::string("\x7B\x00", 2));
  auto session = start(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  session->send("99");
  ASSERT_TRUE(session->waitForText(4, "Troop number: 99"));
  // Shrinking loses what the emulator had beyond the new size; growing
  // again shows blanks there until the program repaints.
  session->resize(10, 40);
  session->pumpFor(200ms);
  session->resize(25, 80);
  ASSERT_TRUE(session->waitForText(1, "TROOP 123 TALVO RECORDS CONFIGURATION"));
  // The repaint is one write, but it may reach the emulator in pieces: it
  // ends with the cursor shown at the entry.
  session->waitUntil([](const VtermScreen& s) { return s.cursorVisible(); }, 2s);
  EXPECT_EQ(textAt(session->screen(), 4, 1, 16), "Troop number: 99");
  EXPECT_EQ(session->screen().cell(1, 40).foreground, kAnsiGreen);
  EXPECT_TRUE(session->screen().cursorVisible());
  EXPECT_EQ(session->screen().cursorRow(), 4);
  EXPECT_EQ(session->screen().cursorColumn(), 17);
}

TEST(Frame, AWindowSmallerThan25x80ShowsWhatFitsAndTheRunStillWorks) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.rows = 20;
  options.columns = 60;
  auto session = start(dir, options);
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  const auto& screen = session->screen();
  EXPECT_EQ(trimmedRow(screen, 1), std::string(25, ' ') + "TROOP 0 TALVO RECORDS CONFIGURATION");
  EXPECT_EQ(trimmedRow(screen, 4), "Troop number: 415");
  EXPECT_EQ(trimmedRow(screen, 6), "Are all files on the same disk (Y/N)? Y");
  EXPECT_EQ(dir.read("TALVO.CFG").substr(0, 2), bytes({0x9F, 0x01}));
}

TEST(Frame, WithoutATerminalItSaysSoOnStandardErrorAndTouchesNoFile) {
  TempDir dir;
  int errPipe[2];
  int outPipe[2];
  ASSERT_EQ(::pipe(errPipe), 0);
  ASSERT_EQ(::pipe(outPipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();  // no controlling terminal
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(kProgram, kProgram, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(errPipe[1]);
  ::close(outPipe[1]);
  auto readAll = [](int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  const std::string out = readAll(outPipe[0]);
  const std::string err = readAll(errPipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("no terminal"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
}

}  // namespace
}  // namespace e2e
