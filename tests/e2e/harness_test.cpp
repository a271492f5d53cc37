// The pty harness and the fault library, proved on the shell and on direct
// calls before any test relies on them for the real program.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/pty_session.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ExitResult;
using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempDir;
using testing_support::VtermScreen;

// The child in most of the session tests is this shell running a short script, so what it prints,
// how it ends and what it does to its terminal are known in advance. Each session gets a fresh
// TempDir as its work folder, and the checks read the emulated screen, the raw output or the exit
// result. The direct fault tests further down start no program on a terminal: they fork, call the
// wrappers in the child and compare one line of text.
constexpr const char* kShell = "/bin/sh";

// Everything after the script in the arguments becomes the script's own "$0", "$1" and so on, so a
// test can append to the returned options before it starts the session.
SessionOptions shellScript(const TempDir& dir, const std::string& script) {
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"-c", script};
  return options;
}

// Printed with failed checks, so that a mismatch shows the whole screen and not just the row
// compared. Rows count from 1, as in the emulator.
std::string screenText(const VtermScreen& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) text += screen.rowText(row) + "\n";
  return text;
}

// For text whose row depends on how much scrolled before it. Rows are searched one at a time, so
// text that wraps from one row to the next is not found.
bool screenContains(const VtermScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The preamble puts the cursor at row 3, column 5; "hello" fills columns 5 to 9, so the cursor
// stands at column 10 and the answer is ESC[3;10R. "min 0 time 5" lets the child's read give up
// after half a second: the silent case then ends with an empty answer, and the 200 ms case still
// arrives in time.
TEST(PtySession, CursorReportGoesBackToTheChild) {
  // The preamble moves the emulator's cursor as an earlier screen would; the
  // child's text lands from there and its question is answered from there.
  const std::string script =
      "stty -echo -icanon min 0 time 5; printf 'hello\\033[6n';"
      " r=$(dd bs=32 count=1 2>/dev/null); printf '\\r\\n<%s>' \"$r\" | tr '\\033' E";
  struct Case {
    const char* name;
    bool answer;
    // What the child prints on row 4: the answer between angle brackets, its escape byte turned
    // into "E" so that it shows as text.
    const char* reply;
    // Sent word for word instead of the position the emulator would report; without a value the
    // emulator's real cursor is reported.
    std::optional<std::string> replacement;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {"answering terminal", true, "<E[3;10R>", std::nullopt, 0ms},
      {"silent terminal", false, "<>", std::nullopt, 0ms},
      {"slow terminal", true, "<E[3;10R>", std::nullopt, 200ms},
      {"terminal with its own answer", true, "<E[?1;2R>", "\x1b[?1;2R", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SessionOptions options = shellScript(dir, script);
    options.preamble = "\033[3;5H";
    options.answerCursorReport = c.answer;
    options.cursorReply = c.replacement;
    options.replyDelay = c.delay;
    PtySession session(kShell, options);
    const auto exit = session.waitExit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->exitCode, 0);
    const VtermScreen& screen = session.screen();
    EXPECT_EQ(screen.rowText(3).substr(0, 10), "    hello ") << screenText(screen);
    EXPECT_EQ(screen.cell(3, 5).character, U'h');
    // The blank after the closing bracket is compared too, so text following the answer on that
    // row fails the check.
    EXPECT_EQ(screen.rowText(4).substr(0, std::strlen(c.reply) + 1), std::string(c.reply) + " ")
        << screenText(screen);
  }
}

// The terminal is still in its default line mode when these bytes are queued: the echo takes row
// 1, the carriage return ends the line for the shell's "read", and the child's own print lands on
// row 2.
TEST(PtySession, BytesTypedAheadWaitInTheInputQueue) {
  TempDir dir;
  SessionOptions options = shellScript(dir, "read line; printf '<%s>' \"$line\"");
  options.typedAhead = "early bird\r";
  PtySession session(kShell, options);
  ASSERT_TRUE(session.waitExit().has_value());
  EXPECT_NE(session.screen().rowText(2).find("<early bird>"), std::string::npos)
      << screenText(session.screen());
}

TEST(IoctlProbe, NotesTiocstiRequests) {
  TempDir dir;
  SessionOptions options;
  options.workDir = dir.path();
  // Environment entries are "NAME=value" strings. The probe has to be preloaded to sit between the
  // program and the C library, and the second entry tells it where to write.
  options.environment = {std::string("LD_PRELOAD=") + IOCTL_PROBE_LIBRARY,
                         "TALVO_IOCTL_LOG=" + dir.file("ioctl.log")};
  PtySession session(PUSH_KEY_BINARY, options);
  ASSERT_TRUE(session.waitExit().has_value());
  ASSERT_TRUE(dir.exists("ioctl.log"));
  // The whole file is compared, so a second request, or another one noted beside it, fails the
  // test as surely as an empty log.
  EXPECT_EQ(dir.read("ioctl.log"), "TIOCSTI\n");
}

// waitExit returns for a stop as well as for an end, so a caller that needs the child gone has to
// look at more than whether there is a result. In a script "$$" is the shell's own process, which
// is the session's child.
TEST(PtySession, ExitStatusSignalAndStop) {
  struct Case {
    const char* name;
    const char* script;
    // In the order exited, exitCode, termSignal, stopped. A stop carries its signal in termSignal
    // too, so only the last field tells SIGSTOP's stop from a death by signal.
    ExitResult expected;
  };
  const Case cases[] = {
      {"exit code", "exit 3", {true, 3, 0, false}},
      {"killed", "kill -TERM $$", {false, 0, SIGTERM, false}},
      {"stopped", "kill -STOP $$", {false, 0, SIGSTOP, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtySession session(kShell, shellScript(dir, c.script));
    const auto result = session.waitExit();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exited, c.expected.exited);
    EXPECT_EQ(result->exitCode, c.expected.exitCode);
    EXPECT_EQ(result->termSignal, c.expected.termSignal);
    EXPECT_EQ(result->stopped, c.expected.stopped);
  }
}

TEST(PtySession, SignalReachesTheChild) {
  TempDir dir;
  // "exec" keeps the process number, so the signal sent below goes to the sleep itself and no
  // second process is left holding the terminal.
  PtySession session(kShell, shellScript(dir, "echo ready; exec sleep 30"));
  ASSERT_TRUE(session.waitForText(1, "ready"));
  // Running out of time gives no result and leaves the child running: the same session is
  // signalled and waited for again below.
  EXPECT_FALSE(session.waitExit(100ms).has_value());
  session.signal(SIGTERM);
  const auto result = session.waitExit();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->exited);
  EXPECT_EQ(result->termSignal, SIGTERM);
}

// A child that cannot get as far as the program says which step failed and
// why, rather than leaving a bare exit status to be taken for the program's.
TEST(PtySession, AChildThatCannotStartIsReportedWithTheStepThatFailed) {
  // One folder serves both cases, since neither child gets far enough to use it.
  TempDir dir;
  struct Case {
    const char* name;
    std::string binary;
    std::string workDir;
    // The name of the failed step and the system's text for its errno, which shows that the errno
    // came back from the child to the parent.
    std::string said;  // in the message
  };
  const Case cases[] = {
      {"a missing binary", dir.file("no-such-program"), dir.path(),
       "execve: " + std::string(std::strerror(ENOENT))},
      {"a missing folder", kShell, dir.file("no-such-folder"),
       "chdir: " + std::string(std::strerror(ENOENT))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.workDir = c.workDir;
    try {
      // The failure has to come out of the constructor itself; a session that starts and only
      // later reports an exit status counts as a failure here.
      PtySession session(c.binary, options);
      ADD_FAILURE() << "the session started";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      // The binary is named even when changing the folder was the step that failed, so the message
      // tells which start it belongs to.
      EXPECT_NE(std::string(e.what()).find(c.binary), std::string::npos) << e.what();
    }
  }
}

// Checks what the child is given: folder, terminal type, locale, arguments and extra variables.
// "pwd -P" prints the path with links resolved, which is why the expected text uses the canonical
// path and not dir.path() as it stands.
TEST(PtySession, FolderArgumentsAndEnvironment) {
  TempDir dir;
  SessionOptions options = shellScript(
      dir,
      "printf '%s|%s|%s|%s|%s,%s' \"$(pwd -P)\" \"$TERM\" \"$LANG\" \"$LC_ALL\" \"$0\" \"$1\";"
      " printf '|%s' \"$EXTRA\"");
  options.arguments.push_back("zero");
  options.arguments.push_back("one");
  // One new variable and one that belongs to the locale settings: the child must see LC_ALL as "C"
  // while LANG keeps the "C.UTF-8" the harness gives it.
  options.environment = {"EXTRA=given", "LC_ALL=C"};
  PtySession session(kShell, options);
  ASSERT_TRUE(session.waitExit().has_value());
  const std::string expected =
      std::filesystem::canonical(dir.path()).string() + "|xterm-256color|C.UTF-8|C|zero,one|given";
  // This compares a single row, so the folder's path and the 40 characters after it have to fit in
  // the window's width.
  EXPECT_EQ(session.screen().rowText(1).substr(0, expected.size()), expected);
  // The raw output has to be exactly the text, without even a line end, so the byte count below
  // equals its length.
  EXPECT_EQ(session.output(), expected);
  EXPECT_EQ(session.bytesReceived(), expected.size());
}

// Even a binary in a folder that user cannot enter (a build under root's
// home, mode 0700) runs.
TEST(PtySession, RunsAsAnotherUserWithTheTerminalStillItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  TempDir dir;
  TempDir closed;
  std::filesystem::copy_file(kShell, closed.file("sh"));
  // With mode 0700 and root as owner, user 65534 can neither list nor enter the folder, so running
  // the copied shell by its path after the change of user would be refused.
  ASSERT_EQ(::chmod(closed.path().c_str(), 0700), 0);
  SessionOptions options =
      shellScript(dir, "echo \"$(id -u) $(id -g) $(id -G)\"; echo x > /dev/tty && echo tty-ok");
  // The script writes to /dev/tty, which opens only for a process that has a controlling terminal.
  // Its "x" takes row 2, and "tty-ok" follows on row 3 only if that write worked.
  options.runAsUser = 65534;
  options.runAsGroup = 65534;
  PtySession session(closed.file("sh"), options);
  const auto result = session.waitExit();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(session.screen().rowText(1).substr(0, 18), "65534 65534 65534 ")
      << screenText(session.screen());
  EXPECT_EQ(session.screen().rowText(3).substr(0, 7), "tty-ok ") << screenText(session.screen());
}

// Reads the terminal's modes from the test's side before and after the child changes them. The
// final "exec sleep" keeps the child alive, so the second reading is made while its terminal is
// still in use.
TEST(PtySession, ModesShowWhatTheChildSet) {
  TempDir dir;
  PtySession session(kShell,
                     shellScript(dir,
                                 "echo first; read x; stty -icanon -echo; echo \"second $x\";"
                                 " exec sleep 30"));
  // The child prints "first" before it touches the modes and then blocks in "read", so the modes
  // read next are certain to be the ones it started with.
  ASSERT_TRUE(session.waitForText(1, "first"));
  termios before = session.modes();
  EXPECT_NE(before.c_lflag & ICANON, 0u);
  EXPECT_NE(before.c_lflag & ECHO, 0u);
  session.send("typed\r");
  // "second" is printed after "stty" has returned, so seeing it proves that the new modes are in
  // force. Reading them straight after send would race with the child.
  ASSERT_TRUE(session.waitForText(3, "second typed")) << screenText(session.screen());
  EXPECT_EQ(session.screen().rowText(2).substr(0, 6), "typed ");  // the echo
  termios after = session.modes();
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
  EXPECT_EQ(after.c_lflag & ECHO, 0u);
}

TEST(PtySession, ResizeReachesTheChild) {
  TempDir dir;
  // The trap is set before "ready" is printed, so a resize after that text cannot come too early.
  // A shell runs a trap only once its current foreground command ends, and the short sleeps keep
  // that wait small.
  PtySession session(kShell, shellScript(dir,
                                         "trap 'echo \"WINCH $(stty size)\"' WINCH; echo ready;"
                                         " while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.waitForText(1, "ready"));
  session.resize(30, 100);
  // The emulator has its new size as soon as resize returns; the child's report, which "stty size"
  // gives as rows then columns, comes later and has to be waited for.
  EXPECT_EQ(session.screen().rows(), 30);
  EXPECT_EQ(session.screen().columns(), 100);
  EXPECT_TRUE(session.waitForText(2, "WINCH 30 100")) << screenText(session.screen());
}

TEST(PtySession, ManyBytesDoNotBlockTheChild) {
  // Far more than a pty buffers: the child finishes only if the pump drains.
  TempDir dir;
  PtySession session(kShell,
                     shellScript(dir, "head -c 300000 /dev/zero | tr '\\0' x; echo; echo end"));
  // Waiting has to keep reading the output as well. If it only waited for the process, the child
  // would hang on a full pty and the ten seconds would run out.
  const auto result = session.waitExit(10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exitCode, 0);
  // At least, not exactly: the line ends and the word "end" are counted on top of the 300000
  // characters.
  EXPECT_GE(session.bytesReceived(), 300000u);
  EXPECT_TRUE(screenContains(session.screen(), "end")) << screenText(session.screen());
}

// The reverse of the test above: with reading switched off the child must get stuck, and stay
// stuck, until reading is switched on again.
TEST(PtySession, AStoppedReaderBlocksTheChildUntilReadingGoesOn) {
  TempDir dir;
  PtySession session(
      kShell,
      shellScript(dir, "echo ready; read x; head -c 300000 /dev/zero | tr '\\0' x; echo end"));
  ASSERT_TRUE(session.waitForText(1, "ready"));
  EXPECT_FALSE(session.outputBlocked());
  session.setReading(false);
  // Taken after reading stops and before the child is let go, so all the later output is measured
  // against it.
  const std::size_t before = session.bytesReceived();
  session.send("\r");
  // The child fills the pty, then waits for it however long the pump runs.
  EXPECT_TRUE(session.waitUntil([&](const VtermScreen&) { return session.outputBlocked(); }, 5s));
  // The pump keeps running here without taking output, so an unchanged byte count shows that the
  // switch holds inside the pump and not just between calls.
  session.pumpFor(200ms);
  EXPECT_TRUE(session.outputBlocked());
  EXPECT_EQ(session.bytesReceived(), before);
  // The child cannot finish while part of its output has no room, so the wait must time out.
  EXPECT_FALSE(session.waitExit(100ms).has_value());

  session.setReading(true);
  const auto result = session.waitExit(10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exitCode, 0);
  // Nothing may be lost over the pause: all 300000 characters arrive after the count taken before
  // it.
  EXPECT_GE(session.bytesReceived(), before + 300000u);
  EXPECT_FALSE(session.outputBlocked());
}

// The inner block ends the TempDir's life, so its destructor has run by the time the last check
// looks for the path.
TEST(TempDir, WritesReadsAndRemovesEvenWhenReadOnly) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    // Other users may enter and read the folder, which the test that runs a child as user 65534
    // relies on for its work folder.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // NUL and the carriage return also show that neither write nor read treats the file as text.
    const std::string bytes("a\0b\r\n", 5);
    dir.write("f.bin", bytes);
    EXPECT_TRUE(dir.exists("f.bin"));
    EXPECT_FALSE(dir.exists("g.bin"));
    EXPECT_EQ(dir.read("f.bin"), bytes);
    std::filesystem::create_directory(dir.file("sub"));
    dir.write("sub/inner", "x");
    // Removing an entry needs write permission on the folder that holds it. With both folders at
    // 0555, an ordinary user's removal works only if permissions are put back at each level first.
    std::filesystem::permissions(dir.file("sub"), std::filesystem::perms(0555));
    std::filesystem::permissions(path, std::filesystem::perms(0555));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The preloaded library, through a real exec: only "TALVO.CFG" is hit.
TEST(FaultInjection, PreloadedOpenFailsOnlyForTheRecordFile) {
  TempDir dir;
  dir.write("TALVO.CFG", "record");
  dir.write("other.txt", "other-contents");
  // The shell passes its environment on, so the library is loaded into both "cat" processes and
  // the fault meets a program that knows nothing of it.
  SessionOptions options = shellScript(dir, "cat TALVO.CFG; cat other.txt");
  options.environment = {std::string("LD_PRELOAD=") + FAULT_INJECT_LIBRARY,
                         "TALVO_FAULT=open=EACCES"};
  PtySession session(kShell, options);
  ASSERT_TRUE(session.waitExit().has_value());
  EXPECT_NE(session.screen().rowText(1).find("TALVO.CFG: Permission denied"), std::string::npos)
      << screenText(session.screen());
  EXPECT_EQ(session.screen().rowText(2).substr(0, 15), "other-contents ")
      << screenText(session.screen());
}

// The library's wrappers called directly: the library is loaded into a
// forked child with TALVO_FAULT set, and the child reports what the calls
// gave as one line of text ("ok", a count, or the errno's name).
struct Calls {
  int (*open)(const char*, int, ...);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*pread)(int, void*, size_t, off_t);
  ssize_t (*pwrite)(int, const void*, size_t, off_t);
  int (*fsync)(int);
  int (*fdatasync)(int);
  int (*close)(int);
  int (*execve)(const char*, char* const[], char* const[]);
};

// Fills one slot of Calls with the library's function of that name. Nothing compares the types:
// the slot's signature has to match the function's, or the call through it is undefined.
template <typename F>
void bind(void* library, const char* name, F& slot) {
  // Looking the name up through the library's handle searches that library first, so its wrapper
  // is found and not the C library's function that this test program is linked to.
  void* symbol = ::dlsym(library, name);
  static_assert(sizeof symbol == sizeof slot);
  // The address is copied as bytes because C++ does not guarantee a cast from an object pointer to
  // a function pointer; the assertion above makes sure that the sizes agree.
  std::memcpy(&slot, &symbol, sizeof slot);
}

// What the calls gave, in the order they were made: a count, or the
// errno's name.
class Log {
 public:
  // Call it straight after the system call, with nothing between that could change errno. A result
  // of zero or more is logged as a number, so a successful fsync reads "0".
  void operator()(long result) {
    // Saved first, because building strings below may allocate and change errno.
    const int error = errno;
    if (result >= 0) {
      add(std::to_string(result));
      return;
    }
    // Gives the symbol, such as "ENOSPC", and null for a number it does not know; the number
    // itself is logged then.
    const char* name = ::strerrorname_np(error);
    add(name != nullptr ? name : std::to_string(error));
  }
  void add(const std::string& item) {
    if (!text_.empty()) text_ += ' ';
    text_ += item;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Files {
  std::string config;   // TALVO.CFG, 22 bytes
  std::string empty;    // another file, empty
  std::string program;  // talvo.exe
};

using Script = std::function<void(const Calls&, const Files&, Log&)>;

// Runs one script under one fault setting and returns its log. The fork keeps the setting, the
// loaded library, open descriptors and signal handlers inside the child, so each case starts with
// none of the last one's. A child that does not end with status 0 adds "exit" and its status.
std::string runWithFaults(const std::string& setting, const Files& files, const Script& script) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setenv("TALVO_FAULT", setting.c_str(), 1);
    // Loaded after TALVO_FAULT is set, so the setting is in place however early the library looks
    // at it. The wrappers are reached only through the pointers bound below; the child's own pipe
    // calls stay plain.
    void* library = ::dlopen(FAULT_INJECT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    Log log;
    if (library == nullptr) {
      log.add(std::string("dlopen: ") + ::dlerror());
    } else {
      Calls calls{};
      bind(library, "open", calls.open);
      bind(library, "read", calls.read);
      bind(library, "pread", calls.pread);
      bind(library, "pwrite", calls.pwrite);
      bind(library, "fsync", calls.fsync);
      bind(library, "fdatasync", calls.fdatasync);
      bind(library, "close", calls.close);
      bind(library, "execve", calls.execve);
      script(calls, files, log);
    }
    (void)!::write(pipeFds[1], log.text().data(), log.text().size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  // Reads until the end of the pipe, which comes once the child is gone, as the parent has closed
  // its own writing end. Only then is the child waited for, so a long log cannot block both sides.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A child ended by a signal has no exit status and shows as "exit -1", so a crash in a script
    // cannot pass for a result.
    text += "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return text;
}

// Opens and closes again; logs "ok" or the open's errno.
void logOpen(Log& log, const Calls& calls, const std::string& path, int flags) {
  const int fd = calls.open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // Passing the negative descriptor makes the log record errno, which is still the failed
    // open's.
    log(fd);
    return;
  }
  calls.close(fd);
  log.add("ok");
}

// Each case gives a fault setting, the calls to make and the exact line they must produce. Most
// make the same call on a second file or a second time, to show where the fault stops applying.
TEST(FaultInjection, CallsFailOnlyOnTheChosenFile) {
  TempDir dir;
  dir.write("talvo.exe", "#!/bin/sh\n");
  const Files files{dir.file("TALVO.CFG"), dir.file("empty.bin"), dir.file("talvo.exe")};
  char buffer[32] = {};
  const char data[] = "0123456789";

  struct Case {
    const char* name;
    const char* setting;
    Script script;
    const char* expected;
  };
  // Signals are written as "SIG" and their number, so SIGUSR1 becomes "SIG10" where it is 10. The
  // strings are named variables because the table keeps only pointers into them.
  const std::string usr1AtExecve = "execve=SIG" + std::to_string(SIGUSR1);
  const std::string usr1AtPwrite = "pwrite=SIG" + std::to_string(SIGUSR1);
  const Case cases[] = {
      {"open refused for the record file only", "open=EACCES",
       [](const Calls& c, const Files& f, Log& log) {
         logOpen(log, c, f.config, O_RDWR);
         logOpen(log, c, f.empty, O_RDWR);
       },
       "EACCES ok"},
      {"create hits only opens with O_CREAT", "create=EROFS",
       [](const Calls& c, const Files& f, Log& log) {
         logOpen(log, c, f.config, O_RDWR);
         // The file exists for both opens, so it is the O_CREAT flag that brings the fault on and
         // not whether a file would really be made.
         logOpen(log, c, f.config, O_RDWR | O_CREAT | O_CLOEXEC);
       },
       "ok EROFS"},
      {"pwrite fails on the record file, not on another", "pwrite=ENOSPC",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         const int other = c.open(f.empty.c_str(), O_RDWR);
         log(c.pwrite(cfg, data, 4, 0));
         log(c.pwrite(other, data, 4, 0));
       },
       "ENOSPC 4"},
      {"short pwrite passes half the count, at least one byte", "pwrite=short",
       [&](const Calls& c, const Files& f, Log& log) {
         // Emptied first, since the file starts with 22 bytes; the read at the end then counts
         // only what the two writes stored.
         const int cfg = c.open(f.config.c_str(), O_RDWR | O_TRUNC);
         log(c.pwrite(cfg, data, 10, 0));
         // Half of one byte would round down to none, but one byte is still written. With the 5 of
         // 10 from the call above, the file holds 6 bytes.
         log(c.pwrite(cfg, data + 5, 1, 5));
         log(c.pread(cfg, buffer, sizeof buffer, 0));
       },
       "5 1 6"},
      {"zero pwrite writes nothing", "pwrite=zero",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR | O_TRUNC);
         log(c.pwrite(cfg, data, 4, 0));
         // Reading 0 bytes from the emptied file shows that nothing was stored, where the write's
         // result alone would show only what was reported.
         log(c.pread(cfg, buffer, sizeof buffer, 0));
       },
       "0 0"},
      {"only the K-th call", "pwrite=EINTR@2",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         for (int i = 0; i < 3; ++i) log(c.pwrite(cfg, data, 4, 0));
       },
       "4 EINTR 4"},
      {"one call, a fault for the K-th and one for the rest",
       "pwrite=short@1,pwrite=ENOSPC@3,pwrite=EIO",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         // Call 1 is cut from 4 bytes to 2 and call 3 gets ENOSPC. Calls 2 and 4 have no fault of
         // their own number and take the one without a number, EIO.
         for (int i = 0; i < 4; ++i) log(c.pwrite(cfg, data, 4, 0));
       },
       "2 EIO ENOSPC EIO"},
      {"pread and read", "pread=EIO,read=short",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDONLY);
         log(c.pread(cfg, buffer, 8, 0));
         log(c.read(cfg, buffer, 8));
       },
       "EIO 4"},
      {"fsync and fdatasync", "fsync=EIO,fdatasync=EROFS",
       [](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         const int other = c.open(f.empty.c_str(), O_RDWR);
         log(c.fsync(cfg));
         log(c.fdatasync(cfg));
         log(c.fsync(other));
       },
       "EIO EROFS 0"},
      {"a failed close still releases the descriptor", "close=EIO",
       [](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         log(c.close(cfg));
         // Asks the system directly: EBADF means that the number is no longer open, so the wrapper
         // reported a failure and yet closed the file.
         log(::fcntl(cfg, F_GETFD));
       },
       "EIO EBADF"},
      {"a reused descriptor number is not the record file", "pread=EIO",
       [&](const Calls& c, const Files& f, Log& log) {
         // Closed and reopened behind the library's back, as dup2 or fclose would.
         const int cfg = c.open(f.config.c_str(), O_RDONLY);
         ::syscall(SYS_close, cfg);
         // Open takes the lowest free number, which is the one just closed. A library that
         // remembered only numbers would still see the record file here and fail the read.
         const auto other =
             static_cast<int>(::syscall(SYS_openat, AT_FDCWD, f.empty.c_str(), O_RDONLY));
         // Logged so that the case cannot pass without the number having been reused. The empty
         // file then gives 0 bytes and not EIO.
         log.add(other == cfg ? "same" : "different");
         log(c.pread(other, buffer, 8, 0));
       },
       "same 0"},
      {"program file faults leave the record file alone", "open_program=EACCES",
       [](const Calls& c, const Files& f, Log& log) {
         logOpen(log, c, f.program, O_RDONLY);
         logOpen(log, c, f.config, O_RDONLY);
       },
       "EACCES ok"},
      {"program reads", "pread_program=EIO",
       [&](const Calls& c, const Files& f, Log& log) {
         const int program = c.open(f.program.c_str(), O_RDONLY);
         const int cfg = c.open(f.config.c_str(), O_RDONLY);
         log(c.pread(program, buffer, 8, 0));
         log(c.pread(cfg, buffer, 8, 0));
       },
       "EIO 8"},
      {"execve fails without starting anything", "execve=ENOEXEC",
       [](const Calls& c, const Files&, Log& log) {
         char program[] = "/bin/true";
         char* argv[] = {program, nullptr};
         // A real program is named on purpose: if the call went through, it would replace the
         // child before the log is written and the result would be empty.
         log(c.execve(program, argv, environ));
       },
       "ENOEXEC"},
      {"a signal at execve, then the start as usual", usr1AtExecve.c_str(),
       [](const Calls& c, const Files&, Log& log) {
         // Static because a handler without captures can reach nothing local, and of the type a
         // signal handler may safely set.
         static volatile sig_atomic_t raised = 0;
         ::signal(SIGUSR1, [](int) { raised = 1; });
         // The path does not exist, so execve returns with ENOENT after the signal has been raised
         // and the child is still there to log both.
         char missing[] = "/nonexistent/program";
         char* argv[] = {missing, nullptr};
         log(c.execve(missing, argv, environ));
         log.add(raised != 0 ? "raised" : "not raised");
       },
       "ENOENT raised"},
      {"no fault set: calls pass through", "",
       [&](const Calls& c, const Files& f, Log& log) {
         const int cfg = c.open(f.config.c_str(), O_RDWR);
         log(c.pread(cfg, buffer, sizeof buffer, 0));
         log(c.fsync(cfg));
         log(c.close(cfg));
       },
       "22 0 0"},
      {"a malformed setting ends the process", "pwrite=EWHATEVER",
       [](const Calls&, const Files&, Log& log) { log.add("ran"); }, "exit 125"},
      {"short applies to transfers only", "fsync=short",
       [](const Calls&, const Files&, Log& log) { log.add("ran"); }, "exit 125"},
      {"a signal applies to execve only", usr1AtPwrite.c_str(),
       [](const Calls&, const Files&, Log& log) { log.add("ran"); }, "exit 125"},
      {"two faults for the same calls", "pwrite=EIO@2,pwrite=ENOSPC@2",
       [](const Calls&, const Files&, Log& log) { log.add("ran"); }, "exit 125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because scripts truncate and overwrite these two files; the
    // counts of 22 and 8 depend on it. The program file is only opened for reading and is written
    // once.
    dir.write("TALVO.CFG", std::string(22, 'r'));
    dir.write("empty.bin", "");
    EXPECT_EQ(runWithFaults(c.setting, files, c.script), c.expected);
  }
}

}  // namespace
