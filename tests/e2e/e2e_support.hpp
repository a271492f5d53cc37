#pragma once
// Shared helpers for the end-to-end tests: the real binary in a fresh
// folder on an 80x25 pseudo-terminal, where its questions stand, how to
// answer them, and the other processes some tests need beside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process_probe.hpp"
#include "tests/support/pty_session.hpp"

namespace e2e {

using testing_support::ExitResult;
using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempDir;
using testing_support::VtermScreen;
using namespace std::chrono_literals;

inline constexpr const char* kProgram = TALVOCFG_BINARY;
// The same program built against the shared C library, where kProgram is
// static: a library preloaded into a run needs the dynamic loader.
inline constexpr const char* kPreloadableProgram = TALVOCFG_PRELOADABLE_BINARY;
inline constexpr const char* kFaultLibrary = FAULT_INJECT_LIBRARY;
inline constexpr const char* kMemoryShortLibrary = MEMORY_SHORT_LIBRARY;
inline constexpr const char* kRecordsDouble = RECORDS_DOUBLE_BINARY;
inline constexpr const char* kIoctlProbe = IOCTL_PROBE_LIBRARY;

// PC colour numbers as the renderer maps them onto the ANSI palette.
inline constexpr int kAnsiGreen = 2;
inline constexpr int kAnsiLightGrey = 7;
inline constexpr int kAnsiBlack = 0;

// In a sanitizer build the runtime would take crash signals for a report of
// its own; the tests want the program's own handling of them.
inline constexpr const char* kSanitizerOptions =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";

inline constexpr std::string_view kTooBigMessage = "Program too big to fit in memory";

// ---------------------------------------------------------------------------
// Starting the program.

// The options with the folder and the environment every run gets.
SessionOptions prepared(const TempDir& dir, SessionOptions options);

// The program for a run with these options: the preloadable build when a
// library is to be preloaded.
const char* programFor(const SessionOptions& options);

std::unique_ptr<PtySession> start(const TempDir& dir, SessionOptions options = {});

// The program (`program`, when given) started by a shell that runs
// `commands` first (ulimit, trap), as the program itself: the shell execs it.
std::unique_ptr<PtySession> startAfter(const TempDir& dir, const std::string& commands,
                                       SessionOptions options = {}, const char* program = nullptr);

// Options that preload the fault library with the given faults.
SessionOptions withFaults(std::string faults, SessionOptions options = {});

// Options under which memory runs short, and stays so, once the file
// `marker` exists (tests/support/memory_short.c), beside any library the
// options preload already.
SessionOptions withMemoryShortFrom(const std::string& marker, SessionOptions options = {});

// Options that note every TIOCSTI request of the program in the file `log`.
SessionOptions withIoctlProbe(const std::string& log, SessionOptions options = {});

// Options that raise a signal in the program at one of its calls on the
// terminal, "CALL:SIGNAL@K" (see tests/support/ioctl_probe.c).
SessionOptions withTerminalRaise(const std::string& setting, SessionOptions options = {});

// Puts the records-program double into the folder as "talvo.exe".
void installRecordsDouble(const TempDir& dir);

// The program as the machine cases (machine_test.cpp) run it: this build's,
// or, with TALVO_E2E_PROGRAM set, that one (built for another machine),
// started by TALVO_E2E_EMULATOR when that is set (a command and its
// arguments, separated by blanks: "qemu-s390x-static -L /usr/s390x-linux-gnu").
std::unique_ptr<PtySession> startOnTargetMachine(const TempDir& dir, SessionOptions options = {});

// Puts a shell script into the folder as "talvo.exe": a records program for
// any machine, where the double, built for this one, is not a program for
// the program's machine. It notes "args=" and "cwd=" in handoff.txt and
// writes "RECORDS SCRIPT RAN" where the cursor stands.
void installRecordsScript(const TempDir& dir);

// What the records double wrote about its start, as name=value lines.
std::string handOffValue(const TempDir& dir, std::string_view name);

// ---------------------------------------------------------------------------
// The questions, and answering them.

// Where a question stands: its row, and the column where its entry begins.
struct Question {
  int row;
  int entryColumn;
};

// The four questions of the dialogue.
inline constexpr Question kTroopQuestion{4, 15};
inline constexpr Question kSameDiskQuestion{6, 39};
inline constexpr Question kCampingQuestion{8, 32};
inline constexpr Question kWorkQuestion{9, 34};
inline constexpr std::array kQuestions{kTroopQuestion, kSameDiskQuestion, kCampingQuestion,
                                       kWorkQuestion};

// Waits for the line editor of the question at `row` (its prompt shown and
// the cursor visible at `entryColumn`).
bool waitForEntry(PtySession& session, int row, int entryColumn);
bool waitForEntry(PtySession& session, Question question);

// An answer to type at a question, followed by Enter.
struct Answer {
  std::string text;
  int row;
  int entryColumn;
};

Answer troop(std::string text);
Answer sameDisk(std::string text);
Answer camping(std::string text);
Answer work(std::string text);

// Types the answers, each followed by Enter, waiting for each question's
// editor first and for the program to take each answer.
bool answer(PtySession& session, const std::vector<Answer>& answers);

// True once the program has taken every byte sent to it and waits for
// more (or has ended). The screen alone cannot tell: an answer that changes
// no cell (an empty line at a question asked again) sends nothing.
bool programIdle(const PtySession& session);

// The program's raw modes: no echo, no line editing, and no signal keys
// but the quit character (when the terminal has one).
bool rawModes(const termios& modes);

// True once the program has the terminal in its raw modes: from then on
// bytes sent are keys to it, never signals of the line discipline (the
// quit character alone excepted).
bool inRawModes(const PtySession& session);

bool atTroopQuestion(const VtermScreen& screen);

// Waits until the program asks the first question (true) or has ended.
bool reachesTroopQuestion(PtySession& session);

// Whether the program ends within `wait`, without being asked to.
bool endsWithin(PtySession& session, std::chrono::milliseconds wait);

// ---------------------------------------------------------------------------
// What the screen, the terminal and the bytes show.

// A byte string from its values.
std::string bytes(std::initializer_list<int> values);

// The bytes in hex, a blank between two.
std::string hex(std::string_view data);

// The row's text from `column` on, `length` characters.
std::string textAt(const VtermScreen& screen, int row, int column, std::size_t length);

// The row's text with trailing blanks dropped.
std::string trimmedRow(const VtermScreen& screen, int row);

// The standard "Error N at pgm-ctr: P " text of a failure report.
std::string reportText(int number, int position);

// The modes the harness's pseudo-terminal starts with (a fresh one, set up
// for UTF-8 as a terminal emulator would): what every run must leave behind.
termios freshModes();

bool sameModes(const termios& a, const termios& b);

// ---------------------------------------------------------------------------
// The terminal and the system holding the program up.

// A terminal that stops taking output while the program has much to write:
// the harness stops reading and resizes the window, each resize a full
// repaint, until the program's writes block. True once they do.
bool blockOutput(PtySession& session);

// Holds a read lease on a file from a child process, as a file server or
// an indexer would: another process's open for writing then waits until
// the kernel breaks the lease (lease-break-time, 45 s by default). The
// holder ignores the break notice and keeps the lease until destroyed.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held() const { return held_; }
  int error() const { return error_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// ---------------------------------------------------------------------------
// Runs under resource limits.

// How a run under a resource limit began.
enum class LimitedStart {
  kNotLoaded,   // the dynamic loader gave up (exit 127) before any of the program ran
  kTooBig,      // the memory check's message alone, without a line end, and exit 1
  kAtQuestion,  // the program took the terminal over and asks for the troop number
  kOther,
};

struct LimitedRun {
  std::unique_ptr<PtySession> session;
  LimitedStart start = LimitedStart::kOther;
  std::optional<ExitResult> result;  // when it ended before the question
};

// Starts the program after `commands` (ulimit) and waits until it asks the
// first question or has ended.
LimitedRun startLimited(const TempDir& dir, const std::string& commands,
                        SessionOptions options = {}, const char* program = nullptr);

std::string describe(const LimitedRun& run);

// The lowest `ulimit -v` (KiB, to 4 KiB) at which the program gets as far as
// the first question; nullopt when even 64 MiB is not enough.
std::optional<int> memoryFloorKiB(const char* program = kProgram);

}  // namespace e2e
