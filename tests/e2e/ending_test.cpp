// Every way out gives the terminal back in bounded time: signals whatever
// the program waits on, a terminal that stops reading, a file held by
// another process, and resource limits at the start.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A request to end is acted on within this, wherever the program waits.
constexpr auto kEndWithin = 1s;

// Sends `signo` and expects the process to die of it within kEndWithin,
// with the terminal's modes given back.
void expectEndsOnSignal(PtySession& session, int signo, const char* when) {
  const auto sent = Clock::now();
  session.signal(signo);
  const auto result = session.waitExit(3s);
  const auto took = Clock::now() - sent;
  ASSERT_TRUE(result) << "did not end " << when;
  EXPECT_LT(took, kEndWithin);
  EXPECT_FALSE(result->exited);
  EXPECT_EQ(result->termSignal, signo);
  EXPECT_TRUE(sameModes(session.modes(), freshModes()));
}

TEST(Ending, ATerminalThatStopsReadingDoesNotHoldOffTheEnd) {
  TempDir dir;
  const std::string stored = bytes({0x07, 0x00});
  dir.write("TALVO.CFG", stored);
  auto session = start(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  session->send("12");
  ASSERT_TRUE(session->waitForText(4, "Troop number: 12"));
  ASSERT_TRUE(blockOutput(*session)) << "the program's output never blocked";
  session->pumpFor(100ms);
  ASSERT_TRUE(session->outputBlocked());

  // Still not reading: the program must end without the terminal's help.
  expectEndsOnSignal(*session, SIGTERM, "while the terminal did not read");

  // What the terminal had not taken was given up; the restore came after it.
  session->setReading(true);
  session->pumpFor(200ms);
  EXPECT_TRUE(session->screen().cursorVisible());
  EXPECT_EQ(dir.read("TALVO.CFG"), stored);
}

TEST(Ending, AnOpenHeldUpByAnotherProcessesLeaseDoesNotHoldOffTheEnd) {
  TempDir dir;
  const std::string stored = bytes({0x07, 0x00}) + "lease";
  dir.write("TALVO.CFG", stored);
  const LeaseHolder lease(dir.file("TALVO.CFG"));
  if (!lease.held()) {
    GTEST_SKIP() << "no lease on a file here (" << std::strerror(lease.error())
                 << "): leases need the file's owner or CAP_LEASE, and a file system that has them";
  }
  auto session = start(dir);
  // The take-over is done (the modes are raw) and the open of step 1 waits
  // for the lease.
  ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return inRawModes(*session); }));
  session->pumpFor(300ms);
  ASSERT_FALSE(session->waitExit(0ms)) << "the open did not wait for the lease";
  EXPECT_EQ(trimmedRow(session->screen(), 4), "");

  expectEndsOnSignal(*session, SIGTERM, "while the lease was held");
  EXPECT_TRUE(session->screen().cursorVisible());
  EXPECT_EQ(dir.read("TALVO.CFG"), stored);
}

// The program's end after a signal, as seen from the terminal.
void expectDiedOfWithTerminalBack(PtySession& session, int signo) {
  const auto result = session.waitExit();
  ASSERT_TRUE(result) << "did not end";
  EXPECT_FALSE(result->exited) << "exit " << result->exitCode;
  EXPECT_EQ(result->termSignal, signo);
  EXPECT_TRUE(sameModes(session.modes(), freshModes()));
  EXPECT_TRUE(session.screen().cursorVisible());
}

struct SignalCase {
  const char* name;
  int signo;
};

TEST(Ending, WithNoDescriptorToSpareSignalsStillGiveTheTerminalBack) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to report";
#endif
  // Descriptors 0 to 2, the terminal and the open "TALVO.CFG": no sixth.
  const SignalCase cases[] = {{"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"SEGV", SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LimitedRun run = startLimited(dir, "ulimit -n 5");
    ASSERT_EQ(run.start, LimitedStart::kAtQuestion) << describe(run);
    run.session->send("12");
    ASSERT_TRUE(run.session->waitForText(4, "Troop number: 12"));
    run.session->signal(c.signo);
    expectDiedOfWithTerminalBack(*run.session, c.signo);
  }
}

TEST(Ending, AStackTooSmallToStartLeavesTheTerminalAlone) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizers' frames are far larger: the program cannot start on these stacks";
#endif
  // Where the stack ends varies from run to run (the kernel places its top
  // at random) and with what the environment and the program's path take
  // of it, so the limit climbs from far too small, a run at each, until one
  // starts: every run before it must have ended before the take-over.
  constexpr int kLowest = 8;
  constexpr int kHighest = 256;
  for (int kib = kLowest; kib <= kHighest; ++kib) {
    SCOPED_TRACE("ulimit -s " + std::to_string(kib));
    TempDir dir;
    LimitedRun limited = startLimited(dir, "ulimit -s " + std::to_string(kib));
    if (limited.start == LimitedStart::kAtQuestion) {
      expectEndsOnSignal(*limited.session, SIGTERM, "at the troop question");
      return;
    }
    // Too small to start: it died before the terminal was taken over, or,
    // with a large environment, the shell's exec could not even place the
    // arguments.
    ASSERT_TRUE(limited.result) << describe(limited);
    const bool execRefused = limited.result->exited && limited.result->exitCode == 126;
    if (!execRefused) {
      EXPECT_EQ(limited.result->termSignal, SIGSEGV) << describe(limited);
    }
    EXPECT_EQ(limited.session->output().find("\x1b[?25l"), std::string::npos);
    EXPECT_TRUE(sameModes(limited.session->modes(), freshModes()));
  }
  FAIL() << "the program did not start with a stack of " << kHighest << " KiB";
}

TEST(Ending, AStackOverflowGivesTheTerminalBack) {
  // No step of the run takes more stack than the start does, so the record's
  // write at step 12 uses it up as a runaway recursion would (the fault
  // library), within a limit that leaves the start room to spare: the fault
  // handler, on its alternate stack, must still give the terminal back.
  TempDir dir;
  LimitedRun limited = startLimited(dir, "ulimit -s 1024", withFaults("pwrite=overflow"));
  ASSERT_EQ(limited.start, LimitedStart::kAtQuestion) << describe(limited);
  PtySession& session = *limited.session;
  ASSERT_TRUE(answer(session, {troop("12"), sameDisk("Y")}));
  expectDiedOfWithTerminalBack(session, SIGSEGV);
  EXPECT_EQ(dir.read("TALVO.CFG"), "");
}

// The memory check's message, on the program built against the shared C
// library (the packaged one): there the C library has loaded before the
// check, with room for its own use, and the check is what a limit hits.
// The static program follows below.
TEST(Ending, OutOfMemoryAtTheStartIsTheCheckMessageNeverAnAbort) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes reserve far more address space than these limits allow";
#endif
  const std::optional<int> floor = memoryFloorKiB(kPreloadableProgram);
  ASSERT_TRUE(floor) << "the program does not start even with 64 MiB of address space";
  int tooBig = 0;
  int ran = 0;
  // From below where the C library still loads to above where it all fits.
  for (int kib = *floor - 128; kib <= *floor + 32; kib += 4) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    TempDir dir;
    LimitedRun run = startLimited(dir, "ulimit -v " + std::to_string(kib), {}, kPreloadableProgram);
    switch (run.start) {
      case LimitedStart::kNotLoaded:
        break;
      case LimitedStart::kTooBig:
        ++tooBig;
        EXPECT_TRUE(sameModes(run.session->modes(), freshModes()));
        EXPECT_FALSE(dir.exists("TALVO.CFG"));
        break;
      case LimitedStart::kAtQuestion:
        ++ran;
        run.session->signal(SIGTERM);
        expectDiedOfWithTerminalBack(*run.session, SIGTERM);
        break;
      case LimitedStart::kOther:
        ADD_FAILURE() << describe(run);
        break;
    }
  }
  EXPECT_GT(tooBig, 0) << "no limit made the memory check fail";
  EXPECT_GT(ran, 0);
}

// Output stopped from the terminal's side (tcflow, XOFF) while a key's echo
// waits to be written, then a signal: the end is as quick as ever, and the
// restore goes out all the same, so that it arrives once the terminal
// takes output again.
TEST(Ending, OutputStoppedByTheTerminalStillGetsTheRestore) {
  const SignalCase cases[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"SEGV", SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stored = bytes({0x07, 0x00});
    dir.write("TALVO.CFG", stored);
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    session->send("12");
    ASSERT_TRUE(session->waitForText(4, "Troop number: 12"));
    session->setOutputStopped(true);
    session->send("3");
    session->pumpFor(100ms);
    ASSERT_TRUE(session->outputBlocked());
    const std::size_t before = session->bytesReceived();

    ASSERT_NO_FATAL_FAILURE(expectEndsOnSignal(*session, c.signo, "while output was stopped"));

    session->setOutputStopped(false);
    session->pumpFor(100ms);
    const std::string arrived = session->output().substr(before);
    EXPECT_NE(arrived.find("\x1b[?7h"), std::string::npos) << "autowrap not on: " << hex(arrived);
    EXPECT_NE(arrived.find("\x1b[r"), std::string::npos) << "region not reset: " << hex(arrived);
    EXPECT_NE(arrived.find("\x1b[?25h"), std::string::npos) << "cursor not shown: " << hex(arrived);
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// A signal that ends the process once the terminal was given back for the
// hand-off, before the records program runs (here raised inside the
// program's execve): the process dies of it, and the cursor, hidden for
// the records program, is shown again.
TEST(Ending, ASignalDuringTheHandOffShowsTheCursorAgain) {
  const SignalCase cases[] = {
      {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}, {"USR1", SIGUSR1}, {"SEGV", SIGSEGV},
  };
  const std::string newRecord = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    auto session = start(dir, withFaults("execve_program=SIG" + std::to_string(c.signo)));
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    expectDiedOfWithTerminalBack(*session, c.signo);
    EXPECT_FALSE(dir.exists("handoff.txt"));
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(newRecord));
  }
}

// The terminal hangs up at a question. Dying of SIGHUP is right, unless the
// caller chose to ignore SIGHUP (nohup): then the run ends all the same,
// with exit status 1 and a line on standard error.
TEST(Ending, AHangUpWithSIGHUPIgnoredEndsWithStatus1) {
  struct Case {
    const char* name;
    const char* commands;  // before the program, in the shell that becomes it
    bool exited;
    int status;  // the exit status, or the signal
    const char* diagnostic;
  };
  const Case cases[] = {
      {"SIGHUP as it comes", "exec 2>err.txt", false, SIGHUP, ""},
      {"SIGHUP ignored", "trap '' HUP && exec 2>err.txt", true, 1,
       "talvocfg: the terminal hung up\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stored = bytes({0x07, 0x00}) + "kept";
    dir.write("TALVO.CFG", stored);
    auto session = startAfter(dir, c.commands);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    session->send("12");
    ASSERT_TRUE(session->waitForText(4, "Troop number: 12"));
    const auto hungUp = Clock::now();
    session->hangUp();
    const auto result = session->waitExit(3s);
    ASSERT_TRUE(result) << "did not end after the hang-up";
    EXPECT_LT(Clock::now() - hungUp, kEndWithin);
    EXPECT_EQ(result->exited, c.exited);
    EXPECT_EQ(result->exited ? result->exitCode : result->termSignal, c.status);
    EXPECT_EQ(dir.read("err.txt"), c.diagnostic);
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// The static program under an address-space limit either reaches the
// question or never starts: the kernel cannot map it, or the C library's
// own start finds no memory for itself (its first allocation takes a
// 128 KiB heap, more than the check's own) and it dies of SIGSEGV or exits
// 127 before any of the program ran. Either way nothing was written to the
// terminal, no file was made, and the modes are as they were.
TEST(Ending, UnderAnAddressSpaceLimitTheStaticProgramRunsOrNeverStarts) {
#ifndef TALVO_STATIC_PROGRAM
  GTEST_SKIP() << "the program is built against the shared C library";
#else
  const std::optional<int> floor = memoryFloorKiB();
  ASSERT_TRUE(floor) << "the program does not start even with 64 MiB of address space";
  int notStarted = 0;
  int ran = 0;
  for (int kib = *floor - 192; kib <= *floor + 32; kib += 4) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    TempDir dir;
    LimitedRun run = startLimited(dir, "ulimit -v " + std::to_string(kib));
    if (run.start == LimitedStart::kAtQuestion) {
      ++ran;
      run.session->signal(SIGTERM);
      expectDiedOfWithTerminalBack(*run.session, SIGTERM);
      continue;
    }
    ++notStarted;
    ASSERT_TRUE(run.result) << describe(run);
    EXPECT_TRUE(run.result->exited ? run.result->exitCode == 127
                                   : run.result->termSignal == SIGSEGV)
        << describe(run);
    EXPECT_EQ(run.session->output().find('\x1b'), std::string::npos) << describe(run);
    EXPECT_TRUE(sameModes(run.session->modes(), freshModes()));
    EXPECT_FALSE(dir.exists("TALVO.CFG"));
  }
  EXPECT_GT(notStarted, 0);
  EXPECT_GT(ran, 0);
#endif
}

// ---- A stream of input -----------------------------------------------------

// Lines of "y", each an answer to the troop number question that asks it
// again: a writer that never stops (`yes` through a terminal, a paste that
// goes on).
std::string streamOfAnswers() {
  std::string lines;
  while (lines.size() < 4096) lines += "y\r";
  return lines;
}

// Keeps the terminal's input full of `stream`, round and round, until
// `until`, reading the program's output meanwhile. False once the program
// has ended.
bool keepInputFull(PtySession& session, std::string_view stream, Clock::time_point until,
                   std::size_t& at) {
  while (Clock::now() < until) {
    if (testing_support::processEnded(session.pid())) return false;
    at = (at + session.offer(stream.substr(at))) % stream.size();
    session.pumpFor(1ms);
  }
  return true;
}

// A request to end, sent or typed while the input is kept full, ends the
// run within a fraction of a second: the stream holds it off no more than
// a pause would.
TEST(Ending, AStreamOfInputDoesNotHoldOffARequestToEnd) {
  struct Case {
    const char* name;
    int signo;
    bool typed;  // the quit key in the stream, rather than kill
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGQUIT", SIGQUIT, false},
      {"the quit key", SIGQUIT, true},
  };
  const std::string stream = streamOfAnswers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stored = bytes({0x07, 0x00}) + "stream";
    dir.write("TALVO.CFG", stored);
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    std::size_t at = 0;
    ASSERT_TRUE(keepInputFull(*session, stream, Clock::now() + 1s, at)) << "ended by itself";
    const auto sent = Clock::now();
    if (c.typed) {
      // Behind what the terminal already holds, as a key typed into a paste.
      while (session->offer("\x1c") == 0) session->pumpFor(1ms);
    } else {
      session->signal(c.signo);
    }
    EXPECT_FALSE(keepInputFull(*session, stream, sent + 3s, at)) << "did not end";
    const auto took = Clock::now() - sent;
    const auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_LT(took, 300ms);
    EXPECT_FALSE(result->exited) << "exit " << result->exitCode;
    EXPECT_EQ(result->termSignal, c.signo);
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// A failure before the first clear asks the terminal nothing and waits for
// nothing: while its input keeps coming, the run ends at once.
TEST(Ending, AFailureBeforeTheClearEndsAtOnceWhileInputKeepsComing) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("TALVO.CFG").c_str(), 0755), 0);  // error 75 at step 1
  SessionOptions options;
  options.answerCursorReport = false;
  auto session = start(dir, options);
  const auto started = Clock::now();
  const std::string stream = streamOfAnswers();
  std::size_t at = 0;
  EXPECT_FALSE(keepInputFull(*session, stream, started + 3s, at)) << "did not end";
  const auto took = Clock::now() - started;
  const auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_LT(took, 300ms);
  EXPECT_TRUE(sameModes(session->modes(), freshModes()));
}

// A request that comes once the last Enter has been taken, before the run
// has stored the answers: raised as the key reader asks how many more bytes
// wait after that Enter (the fourth key, each typed alone). It is acted on
// before the record is written, and talvo.exe is not started.
TEST(Ending, ARequestAfterTheLastEnterEndsTheRunBeforeTheRecordIsWritten) {
  for (const int signo : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGQUIT");
    TempDir dir;
    installRecordsDouble(dir);
    const std::string stored = bytes({0x07, 0x00}) + "after the Enter";
    dir.write("TALVO.CFG", stored);
    auto session = start(dir, withTerminalRaise("FIONREAD:" + std::to_string(signo) + "@4"));
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    for (const char* key : {"9", "\r", "Y", "\r"}) {
      // Each taken before the next is sent, so that each meets a wait.
      const std::optional<long long> before = testing_support::bytesRead(session->pid());
      ASSERT_TRUE(before);
      session->send(key);
      ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) {
        const std::optional<long long> now = testing_support::bytesRead(session->pid());
        return testing_support::processEnded(session->pid()) ||
               (now && *now > *before && programIdle(*session));
      }));
    }
    expectDiedOfWithTerminalBack(*session, signo);
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

// A fault while the terminal's modes are given back at the end (raised
// just before they are set, as during the wait for the output to drain)
// still restores them: the emergency restore is disarmed only after.
TEST(Ending, AFaultWhileTheModesAreGivenBackStillRestoresThem) {
  for (const int signo : {SIGSEGV, SIGBUS, SIGXCPU}) {
    SCOPED_TRACE(signo);
    TempDir dir;
    // The second change of modes: the take-over's raw modes were the first.
    auto session = start(dir, withTerminalRaise("tcsetattr:" + std::to_string(signo) + "@2"));
    ASSERT_TRUE(answer(*session, {troop("1e39")}));  // error 6: the report, then the end
    expectDiedOfWithTerminalBack(*session, signo);
  }
}

// No descriptor left for the terminal is not the lack of one: the line
// says what error 67 says.
TEST(Ending, WithNoDescriptorForTheTerminalItSaysTooManyFilesAreOpen) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to report";
#endif
  TempDir dir;
  auto session = startAfter(dir, "exec 2>err.txt && ulimit -n 3");
  const auto result = session->waitExit();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(dir.read("err.txt"), "talvocfg: too many files open (/dev/tty: Too many open files)\n");
  EXPECT_EQ(session->output().find('\x1b'), std::string::npos) << hex(session->output());
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
}

TEST(Ending, WithoutItsSignalHandlingTheProgramDoesNotStart) {
  TempDir dir;
  auto session = start(dir, withFaults("sigaltstack=ENOMEM"));
  const auto result = session->waitExit();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->exited);
  EXPECT_EQ(result->exitCode, 1);
  // One line on standard error (the pty here), before the take-over.
  const std::string& output = session->output();
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << hex(output);
  EXPECT_EQ(output.rfind("talvocfg: cannot handle signals (", 0), 0u) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_TRUE(sameModes(session->modes(), freshModes()));
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
}

}  // namespace
}  // namespace e2e
