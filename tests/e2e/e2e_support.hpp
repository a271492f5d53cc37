#pragma once
// Shared helpers for the end-to-end tests: the real binary in a fresh
// folder on an 80x25 pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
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

inline SessionOptions prepared(const TempDir& dir, SessionOptions options) {
  options.workDir = dir.path();
  const bool hasSanitizerOptions =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; });
  if (!hasSanitizerOptions)
    options.environment.push_back(std::string("ASAN_OPTIONS=") + kSanitizerOptions);
  // Lines typed ahead for the records double are there when it starts; it
  // need not wait long for one that never comes.
  options.environment.push_back("RECORDS_DOUBLE_WAIT_MS=300");
  return options;
}

// The program for a run with these options: the preloadable build when a
// library is to be preloaded.
inline const char* programFor(const SessionOptions& options) {
  const bool preloads =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const std::string& entry) { return entry.rfind("LD_PRELOAD=", 0) == 0; });
  return preloads ? kPreloadableProgram : kProgram;
}

inline std::unique_ptr<PtySession> start(const TempDir& dir, SessionOptions options = {}) {
  const char* program = programFor(options);
  return std::make_unique<PtySession>(program, prepared(dir, std::move(options)));
}

// The program (`program`, when given) started by a shell that runs
// `commands` first (ulimit, trap), as the program itself: the shell execs it.
inline std::unique_ptr<PtySession> startAfter(const TempDir& dir, const std::string& commands,
                                              SessionOptions options = {},
                                              const char* program = nullptr) {
  options.arguments = {"-c", commands + " && exec \"$0\"",
                       program != nullptr ? program : programFor(options)};
  return std::make_unique<PtySession>("/bin/sh", prepared(dir, std::move(options)));
}

// Options that preload the fault library with the given faults.
inline SessionOptions withFaults(std::string faults, SessionOptions options = {}) {
  options.environment.push_back(std::string("LD_PRELOAD=") + kFaultLibrary);
  options.environment.push_back("TALVO_FAULT=" + faults);
  // The sanitizer runtime must otherwise come first among the libraries.
  options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                kSanitizerOptions);
  return options;
}

// Options that note every TIOCSTI request of the program in the file `log`.
inline SessionOptions withIoctlProbe(const std::string& log, SessionOptions options = {}) {
  options.environment.push_back(std::string("LD_PRELOAD=") + kIoctlProbe);
  options.environment.push_back("TALVO_IOCTL_LOG=" + log);
  options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                kSanitizerOptions);
  return options;
}

// The program's raw modes: no echo, no line editing, and no signal keys
// but the quit character (when the terminal has one).
inline bool rawModes(const termios& modes) {
  const bool signalKeysOff = (modes.c_lflag & ISIG) == 0 || (modes.c_cc[VINTR] == _POSIX_VDISABLE &&
                                                             modes.c_cc[VSUSP] == _POSIX_VDISABLE);
  return (modes.c_lflag & (ICANON | ECHO)) == 0 && signalKeysOff;
}

// True once the program has the terminal in its raw modes: from then on
// bytes sent are keys to it, never signals of the line discipline (the
// quit character alone excepted).
inline bool inRawModes(const PtySession& session) { return rawModes(session.modes()); }

// A byte string from its values.
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The modes the harness's pseudo-terminal starts with (a fresh one, set up
// for UTF-8 as a terminal emulator would): what every run must leave behind.
inline termios freshModes() {
  int master = -1;
  int slave = -1;
  termios modes{};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &modes);
    modes.c_iflag |= IUTF8;
    ::close(master);
    ::close(slave);
  }
  return modes;
}

inline std::string hex(std::string_view data) {
  std::string out;
  char buffer[4];
  for (unsigned char c : data) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The row's text from `column` on, `length` characters.
inline std::string textAt(const VtermScreen& screen, int row, int column, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = screen.cell(row, column + static_cast<int>(i)).character;
    text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

// The row's text with trailing blanks dropped.
inline std::string trimmedRow(const VtermScreen& screen, int row) {
  std::string text = textAt(screen, row, 1, static_cast<std::size_t>(screen.columns()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Waits for the line editor of the question at `row` (its prompt shown and
// the cursor visible at `entryColumn`).
inline bool waitForEntry(PtySession& session, int row, int entryColumn) {
  return session.waitUntil([&](const VtermScreen& screen) {
    return screen.cursorVisible() && screen.cursorRow() == row &&
           screen.cursorColumn() == entryColumn;
  });
}

// The standard "Error N at pgm-ctr: P " text of a failure report.
inline std::string reportText(int number, int position) {
  std::string text = "Error " + std::to_string(number) + " ";
  if (number < 256) text += " at pgm-ctr: " + std::to_string(position) + " ";
  return text;
}

inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace e2e

namespace e2e {

// Puts the records-program double into the folder as "talvo.exe".
inline void installRecordsDouble(const TempDir& dir) {
  std::ifstream in(kRecordsDouble, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  dir.write("talvo.exe", bytes.str());
  ::chmod(dir.file("talvo.exe").c_str(), 0755);
}

// Types the answers, each followed by Enter, waiting for each question's
// editor first. `rows` gives the row and entry column of each question.
struct Answer {
  std::string text;
  int row;
  int entryColumn;
};

// True once the program has taken every byte sent to it and waits for
// more (or has ended). The screen alone cannot tell: an answer that changes
// no cell (an empty line at a question asked again) sends nothing.
inline bool programIdle(const PtySession& session) {
  return testing_support::processIdle(session.pid());
}

inline bool answer(PtySession& session, const std::vector<Answer>& answers) {
  for (const auto& a : answers) {
    if (!waitForEntry(session, a.row, a.entryColumn)) {
      ADD_FAILURE() << "no entry at row " << a.row << " column " << a.entryColumn
                    << " before typing \"" << a.text << "\"";
      return false;
    }
    session.send(a.text + "\r");
    if (!session.waitUntil([&](const VtermScreen&) { return programIdle(session); })) {
      ADD_FAILURE() << "no answer to \"" << a.text << "\"";
      return false;
    }
  }
  return true;
}

inline Answer troop(std::string text) { return {std::move(text), 4, 15}; }
inline Answer sameDisk(std::string text) { return {std::move(text), 6, 39}; }
inline Answer camping(std::string text) { return {std::move(text), 8, 32}; }
inline Answer work(std::string text) { return {std::move(text), 9, 34}; }

// What the records double wrote about its start, as name=value lines.
inline std::string handOffValue(const TempDir& dir, std::string_view name) {
  if (!dir.exists("handoff.txt")) return "<no handoff.txt>";
  std::istringstream lines(dir.read("handoff.txt"));
  std::string line;
  const std::string prefix = std::string(name) + "=";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "<no " + std::string(name) + ">";
}

}  // namespace e2e

namespace e2e {

// A terminal that stops taking output while the program has much to write:
// the harness stops reading and resizes the window, each resize a full
// repaint, until the program's writes block. True once they do.
inline bool blockOutput(PtySession& session) {
  session.setReading(false);
  for (int i = 0; i < 400 && !session.outputBlocked(); ++i) {
    session.resize(i % 2 == 0 ? 24 : 25, 80);
    session.pumpFor(5ms);
  }
  return session.outputBlocked();
}

// Holds a read lease on a file from a child process, as a file server or
// an indexer would: another process's open for writing then waits until
// the kernel breaks the lease (lease-break-time, 45 s by default). The
// holder ignores the break notice and keeps the lease until destroyed.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::signal(SIGIO, SIG_IGN);
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char verdict = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
      const int error = errno;
      [[maybe_unused]] ssize_t n = ::write(ready[1], &verdict, 1);
      n = ::write(ready[1], &error, sizeof error);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char verdict = 'n';
    int error = 0;
    if (pid_ > 0 && ::read(ready[0], &verdict, 1) == 1 &&
        ::read(ready[0], &error, sizeof error) == sizeof error) {
      held_ = verdict == 'y';
      error_ = error;
    }
    ::close(ready[0]);
  }
  ~LeaseHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held() const { return held_; }
  int error() const { return error_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
  int error_ = 0;
};

}  // namespace e2e

namespace e2e {

inline constexpr std::string_view kTooBigMessage = "Program too big to fit in memory";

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

inline bool atTroopQuestion(const VtermScreen& screen) {
  return screen.cursorVisible() && screen.cursorRow() == 4 && screen.cursorColumn() == 15;
}

// Waits until the program asks the first question (true) or has ended.
inline bool reachesTroopQuestion(PtySession& session) {
  return session.waitUntil([&](const VtermScreen& screen) {
    return atTroopQuestion(screen) || testing_support::processEnded(session.pid());
  }) && atTroopQuestion(session.screen());
}

// Whether the program ends within `wait`, without being asked to.
inline bool endsWithin(PtySession& session, std::chrono::milliseconds wait) {
  return session.waitUntil(
      [&](const VtermScreen&) { return testing_support::processEnded(session.pid()); }, wait);
}

// Starts the program after `commands` (ulimit) and waits until it asks the
// first question or has ended.
inline LimitedRun startLimited(const TempDir& dir, const std::string& commands,
                               SessionOptions options = {}, const char* program = nullptr) {
  LimitedRun run;
  run.session = startAfter(dir, commands, std::move(options), program);
  if (reachesTroopQuestion(*run.session)) {
    run.start = LimitedStart::kAtQuestion;
    return run;
  }
  run.result = run.session->waitExit();
  if (!run.result || !run.result->exited) return run;
  const std::string& output = run.session->output();
  if (run.result->exitCode == 127 && output.find('\x1b') == std::string::npos) {
    run.start = LimitedStart::kNotLoaded;
  } else if (run.result->exitCode == 1 && output == kTooBigMessage) {
    run.start = LimitedStart::kTooBig;
  }
  return run;
}

inline std::string describe(const LimitedRun& run) {
  std::string text;
  if (!run.result) {
    text = "did not end";
  } else if (run.result->exited) {
    text = "exit " + std::to_string(run.result->exitCode);
  } else {
    text = "killed by signal " + std::to_string(run.result->termSignal);
  }
  return text + ", output [" + hex(run.session->output().substr(0, 120)) + "]";
}

// The lowest `ulimit -v` (KiB, to 4 KiB) at which the program gets as far as
// the first question; nullopt when even 64 MiB is not enough.
inline std::optional<int> memoryFloorKiB(const char* program = kProgram) {
  const auto reachesQuestion = [program](int kib) {
    TempDir dir;
    return startLimited(dir, "ulimit -v " + std::to_string(kib), {}, program).start ==
           LimitedStart::kAtQuestion;
  };
  int low = 256;  // far too little for any dynamically linked program
  int high = 64 * 1024;
  if (!reachesQuestion(high)) return std::nullopt;
  while (high - low > 4) {
    const int middle = (low + high) / 2 / 4 * 4;
    (reachesQuestion(middle) ? high : low) = middle;
  }
  return high;
}

}  // namespace e2e
