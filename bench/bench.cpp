// talvo_bench: times the built talvocfg on an 80x25 pseudo-terminal behind
// libvterm (which answers the cursor-position report as a terminal does),
// next to a minimal C program (the floor, against the shared C library and
// static-pie) and, when installed, two input-box programs of the system,
// round-robin, and prints one table of medians, spreads, run counts and
// paired ratios.
//
//   talvo_bench [--runs N] [--no-peers] [--program PATH] [--unhardened PATH]
//
// --program times another build of talvocfg in place of the one built here;
// --unhardened times a build without the stack and control-flow hardening
// beside it, to show what that costs.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/probe_marker.h"
#include "tests/support/process_probe.hpp"
#include "tests/support/pty_session.hpp"

extern "C" char** environ;

namespace bench {
namespace {

using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempDir;
using testing_support::VtermScreen;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kFloor = BENCH_FLOOR_BINARY;
constexpr const char* kStaticFloor = BENCH_STATIC_FLOOR_BINARY;
constexpr const char* kProbe = BENCH_PROBE_BINARY;

// Fine enough that a child going idle is seen within a tenth of a
// millisecond; output itself wakes the pump at once.
constexpr std::chrono::microseconds kPumpSlice{50};
// While a child starts, the harness sleeps until its output comes (looking
// at most this often otherwise), and only then looks every kPumpSlice
// whether it waits for a key. Woken every 50 us all along, the harness
// shared the processor with the starting child and added 0.1 to 0.25 ms to
// its processor time, a floor's as much as talvocfg's; now what it adds is
// within a few hundredths of a millisecond of a bare fork and exec that
// blocks in read (the "harness" rows show it).
constexpr std::chrono::microseconds kStartSlice{5000};
constexpr std::chrono::milliseconds kDeadline{5000};
// Output that trails an echo (a second write) is counted with it.
constexpr std::chrono::milliseconds kSettle{10};
// How long a started child is left alone before its processor time and
// peak memory are read: past the work it puts off to its first wait (the
// program's signal handlers go in after 5 ms of waiting).
constexpr std::chrono::milliseconds kStartSettle{20};
// The worked example's keys up to the last Enter, and how many Enters the
// whole example has (the floor counts them to know the last).
constexpr std::string_view kExampleEnters = "6";
constexpr std::string_view kTypedKeys = "12345";
constexpr std::string_view kTitle = "TALVO RECORDS CONFIGURATION";
constexpr std::string_view kTroopPrompt = "Troop number: ";
constexpr int kTroopRow = 4;
constexpr int kTroopEntryColumn = 15;
constexpr std::size_t kRecordSize = 22;
const std::string kWorkedExampleRecord =
    "\x9F\x01"
    "b:CAMP    "
    "C:WORK    ";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

SessionOptions sessionIn(const TempDir& dir, std::vector<std::string> arguments = {}) {
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = std::move(arguments);
  options.pumpSlice = kPumpSlice;
  return options;
}

// Pumps until pred holds and gives the moment it was first seen to hold.
Clock::time_point timeUntil(PtySession& session,
                            const std::function<bool(const VtermScreen&)>& pred,
                            std::string_view what, std::chrono::milliseconds deadline = kDeadline) {
  std::optional<Clock::time_point> seen;
  const bool held = session.waitUntil(
      [&](const VtermScreen& screen) {
        if (!pred(screen)) return false;
        if (!seen) seen = Clock::now();
        return true;
      },
      deadline);
  if (!held || !seen) throw Failure("timed out waiting for " + std::string(what));
  return *seen;
}

char32_t cellAt(const VtermScreen& screen, int row, int column) {
  return screen.cell(row, column).character;
}

bool cursorAt(const VtermScreen& screen, int row, int column) {
  return screen.cursorRow() == row && screen.cursorColumn() == column;
}

std::string screenText(const VtermScreen& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) text += screen.rowText(row) + "\n";
  return text;
}

long peakOf(pid_t pid) {
  const auto kib = testing_support::peakResidentKiB(pid);
  if (!kib) throw Failure("no VmHWM for the child");
  return *kib;
}

long peakOf(const PtySession& session) { return peakOf(session.pid()); }

double cpuOf(pid_t pid) {
  const auto milliseconds = testing_support::cpuMilliseconds(pid);
  if (!milliseconds) throw Failure("no processor time for the child (/proc/<pid>/schedstat)");
  return *milliseconds;
}

void installProbe(const TempDir& dir) {
  std::filesystem::copy_file(kProbe, dir.file("talvo.exe"));
  ::chmod(dir.file("talvo.exe").c_str(), 0755);
}

// Time from `sent` to the probe's marker, read from the terminal after
// the child has ended: the marker is the last thing written.
double handOffTime(PtySession& session, Clock::time_point sent) {
  if (!session.waitExit(kDeadline)) throw Failure("the records probe did not end");
  const std::string& out = session.output();
  if (out.size() < sizeof kProbeMarker - 1 ||
      out.compare(out.size() - (sizeof kProbeMarker - 1), std::string::npos, kProbeMarker) != 0) {
    throw Failure("the records probe's marker is not the last output");
  }
  return millisecondsBetween(sent, *session.lastOutputAt());
}

// ---- What one run of each subject gives -------------------------------

// The first question on the screen, the cursor at its entry: talvocfg's and
// the floor's first screen.
bool firstQuestionShown(const VtermScreen& screen) {
  return screen.rowText(1).find(kTitle) != std::string::npos &&
         screen.rowText(kTroopRow).rfind(kTroopPrompt, 0) == 0 && screen.cursorVisible() &&
         cursorAt(screen, kTroopRow, kTroopEntryColumn);
}

// The moment a starting child is first seen waiting for a key with
// `shown` on the screen: its output is waited for without waking the
// harness often (kStartSlice), and only then is it watched every
// kPumpSlice until it sleeps.
Clock::time_point timeUntilWaiting(PtySession& session,
                                   const std::function<bool(const VtermScreen&)>& shown,
                                   std::string_view what) {
  if (!session.waitUntil(shown, kDeadline, kStartSlice)) {
    throw Failure("timed out waiting for " + std::string(what));
  }
  return timeUntil(
      session,
      [&](const VtermScreen& s) { return shown(s) && testing_support::processIdle(session.pid()); },
      what);
}

struct StartFigures {
  double firstByteMs = 0;
  double readyMs = 0;
  double cpuMs = 0;         // processor time, read kStartSettle after the ready moment
  double peakFirstKiB = 0;  // VmHWM at the first prompt, read then too
};

StartFigures startFigures(PtySession& session, Clock::time_point ready) {
  StartFigures figures{millisecondsBetween(session.startedAt(), *session.firstOutputAt()),
                       millisecondsBetween(session.startedAt(), ready)};
  session.pumpFor(kStartSettle);
  figures.cpuMs = cpuOf(session.pid());
  figures.peakFirstKiB = static_cast<double>(peakOf(session));
  return figures;
}

// Sends each of kTypedKeys at the troop number entry (the echo goes to the
// next cell, the cursor after it): the mean time from a key to its echo on
// the screen, and the bytes written per key, with any that trail the echo.
struct Echo {
  double ms = 0;
  double bytesPerKey = 0;
};

Echo typeKeys(PtySession& session) {
  std::size_t keyBytes = 0;
  double echoMs = 0;
  for (std::size_t i = 0; i < kTypedKeys.size(); ++i) {
    const std::size_t before = session.bytesReceived();
    const int column = kTroopEntryColumn + static_cast<int>(i);
    const auto sent = Clock::now();
    session.send(kTypedKeys.substr(i, 1));
    const auto echoed = timeUntil(
        session,
        [&](const VtermScreen& s) {
          return cellAt(s, kTroopRow, column) == static_cast<char32_t>(kTypedKeys[i]) &&
                 cursorAt(s, kTroopRow, column + 1);
        },
        "the echo of a key");
    echoMs += millisecondsBetween(sent, echoed);
    timeUntil(
        session, [&](const VtermScreen&) { return testing_support::processIdle(session.pid()); },
        "the child waiting after an echo");
    session.pumpFor(kSettle);
    keyBytes += session.bytesReceived() - before;
  }
  const auto keys = static_cast<double>(kTypedKeys.size());
  return {echoMs / keys, static_cast<double>(keyBytes) / keys};
}

// The terminal's delays in answering a cursor-position query, "never" last.
struct Latency {
  const char* label;
  std::optional<std::chrono::milliseconds> delay;  // nullopt: never answers
};
const std::array<Latency, 4> kLatencies = {
    {{"answers at once", std::chrono::milliseconds(0)},
     {"answers after 50 ms", std::chrono::milliseconds(50)},
     {"answers after 150 ms", std::chrono::milliseconds(150)},
     {"never answers", std::nullopt}}};

// Start to the title line on the wire, on a terminal with this latency.
double runOursTitle(const std::string& program, const Latency& latency) {
  TempDir dir;
  SessionOptions options = sessionIn(dir);
  options.answerCursorReport = latency.delay.has_value();
  options.replyDelay = latency.delay.value_or(std::chrono::milliseconds(0));
  PtySession session(program, options);
  const auto titled = timeUntil(
      session, [&](const VtermScreen& s) { return s.rowText(1).find(kTitle) != std::string::npos; },
      "talvocfg's title");
  return millisecondsBetween(session.startedAt(), titled);
}

struct OursEditing {
  StartFigures start;
  Echo echo;
  double escapeMs = 0;
};

// Start, one key at a time at the troop number entry, then a lone Esc.
OursEditing runOursEditing(const std::string& program) {
  TempDir dir;
  PtySession session(program, sessionIn(dir));
  const auto ready = timeUntilWaiting(session, firstQuestionShown, "talvocfg's first question");
  OursEditing result;
  result.start = startFigures(session, ready);
  result.echo = typeKeys(session);

  const auto sent = Clock::now();
  session.send("\x1b");
  const auto cleared = timeUntil(
      session,
      [&](const VtermScreen& s) {
        for (std::size_t i = 0; i < kTypedKeys.size(); ++i) {
          if (cellAt(s, kTroopRow, kTroopEntryColumn + static_cast<int>(i)) != U' ') return false;
        }
        return cursorAt(s, kTroopRow, kTroopEntryColumn);
      },
      "the entry cleared by Esc");
  result.escapeMs = millisecondsBetween(sent, cleared);
  return result;
}

// ---- A paste ----------------------------------------------------------------

// 1 MiB pasted into the troop number question: "7 ", digits (all but the
// first 253 find the line full), and Enter, which takes 7 and brings the
// next question.
constexpr std::size_t kPasteBytes = std::size_t{1} << 20;
constexpr std::size_t kPasteChunk = std::size_t{64} * 1024;
constexpr std::chrono::seconds kPasteDeadline{120};
constexpr int kSameDiskRow = 6;
constexpr int kSameDiskEntryColumn = 39;

std::string pasteText() {
  std::string paste = "7 ";
  while (paste.size() < kPasteBytes - 1) paste += static_cast<char>('0' + paste.size() % 10);
  paste += '\r';
  return paste;
}

// From the paste's first byte to the next question asked, with the whole
// answer echoed (its last cell, row 7 column 29, shown).
double runOursPaste(const std::string& program, const std::string& paste) {
  TempDir dir;
  PtySession session(program, sessionIn(dir));
  timeUntilWaiting(session, firstQuestionShown, "talvocfg's first question");
  const auto sent = Clock::now();
  // In pieces: a slow program is measured rather than given up on.
  for (std::size_t at = 0; at < paste.size(); at += kPasteChunk) {
    session.send(std::string_view(paste).substr(at, kPasteChunk));
  }
  const auto asked = timeUntil(
      session,
      [&](const VtermScreen& s) {
        return s.rowText(kSameDiskRow).rfind("Are all files on the same disk (Y/N)? ", 0) == 0 &&
               cellAt(s, 7, 29) == static_cast<char32_t>(paste[254]) && s.cursorVisible() &&
               cursorAt(s, kSameDiskRow, kSameDiskEntryColumn);
      },
      "the question after the paste", kPasteDeadline);
  return millisecondsBetween(sent, asked);
}

struct OursExample {
  double exampleBytes = 0;
  double peakKiB = 0;
  double handOffMs = 0;
  double flushMs = 0;
};

// 22 bytes and an fsync to a fresh file of the same folder: what storing
// the record costs on this medium, shown apart from the hand-off.
double flushTime(const TempDir& dir) {
  const std::string path = dir.file("flush.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure("cannot create " + path);
  const std::array<char, kRecordSize> record{};
  const auto from = Clock::now();
  const bool ok =
      ::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
      ::fsync(fd) == 0;
  const auto to = Clock::now();
  ::close(fd);
  if (!ok) throw Failure("cannot write and flush " + path);
  return millisecondsBetween(from, to);
}

// The worked example of a first run: 0, 415, n, N, b, C, each with Enter,
// the probe as the records program.
OursExample runOursExample(const std::string& program) {
  TempDir dir;
  installProbe(dir);
  PtySession session(program, sessionIn(dir));
  auto idle = [&] { return testing_support::processIdle(session.pid()); };
  struct Step {
    std::string_view keys;
    std::function<bool(const VtermScreen&)> next;  // the screen once the answer is taken
  };
  const Step steps[] = {
      {"", [&](const VtermScreen& s) { return firstQuestionShown(s) && idle(); }},
      {"0\r",
       [&](const VtermScreen& s) {
         return cellAt(s, 4, 15) == U'0' && cursorAt(s, 4, 15) && idle();
       }},
      {"415\r", [&](const VtermScreen& s) { return cursorAt(s, 6, 39) && idle(); }},
      {"n\r",
       [&](const VtermScreen& s) {
         return cellAt(s, 6, 39) == U'n' && cursorAt(s, 6, 39) && idle();
       }},
      {"N\r", [&](const VtermScreen& s) { return cursorAt(s, 8, 32) && idle(); }},
      {"b\r", [&](const VtermScreen& s) { return cursorAt(s, 9, 34) && idle(); }},
      {"C",
       [&](const VtermScreen& s) {
         return cellAt(s, 9, 34) == U'C' && cursorAt(s, 9, 35) && idle();
       }},
  };
  for (const auto& step : steps) {
    if (!step.keys.empty()) session.send(step.keys);
    timeUntil(session, step.next, "the worked example's next question");
  }
  session.pumpFor(kSettle);
  OursExample result;
  result.peakKiB = static_cast<double>(peakOf(session));

  const auto sent = Clock::now();
  session.send("\r");
  result.handOffMs = handOffTime(session, sent);
  result.exampleBytes = static_cast<double>(session.bytesReceived() - (sizeof kProbeMarker - 1));
  if (dir.read("TALVO.CFG") != kWorkedExampleRecord)
    throw Failure("TALVO.CFG is not the worked example's record");
  result.flushMs = flushTime(dir);
  return result;
}

struct FloorRun {
  StartFigures start;
  Echo echo;
  double peakKiB = 0;  // at the last prompt
  double handOffMs = 0;
};

// The floor paints, echoes the keys, takes the Enters of the worked example
// but the last, and on that one executes the probe directly.
FloorRun runFloor(const char* floor) {
  TempDir dir;
  installProbe(dir);
  PtySession session(floor, sessionIn(dir, {"talvo.exe", std::string(kExampleEnters)}));
  const auto ready = timeUntilWaiting(session, firstQuestionShown, "the floor's prompt");
  FloorRun result;
  result.start = startFigures(session, ready);
  result.echo = typeKeys(session);
  for (int enter = 1; enter < std::stoi(std::string(kExampleEnters)); ++enter) {
    session.send("\r");
    timeUntil(
        session, [&](const VtermScreen&) { return testing_support::processIdle(session.pid()); },
        "the floor waiting after an Enter");
  }
  session.pumpFor(kSettle);
  result.peakKiB = static_cast<double>(peakOf(session));
  const auto sent = Clock::now();
  session.send("\r");
  result.handOffMs = handOffTime(session, sent);
  return result;
}

// Only the start of a build, to the first prompt.
StartFigures runStart(const std::string& program) {
  TempDir dir;
  PtySession session(program, sessionIn(dir));
  const auto ready = timeUntilWaiting(session, firstQuestionShown, "the first question");
  return startFigures(session, ready);
}

// The processor time of a start under the barest harness: fork and exec on
// a pty of its own, the parent blocked in read until the prompt's text has
// come, then looking every kPumpSlice until the child sleeps; no emulator.
// Against the same figure under the bench's harness it shows what the
// harness adds to a child's start.
double bareStartCpu(const std::string& program) {
  TempDir dir;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw Failure("openpty");
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const char* entry : {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
    environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* const argv[] = {path.data(), nullptr};
  const std::string folder = dir.path();
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure("fork");
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(master);
    ::close(slave);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(slave);
  std::string output;
  std::array<char, 4096> buffer{};
  while (output.find(kTroopPrompt) == std::string::npos) {
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0) break;
    output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  const auto end = Clock::now() + kDeadline;
  while (!testing_support::processIdle(pid) && Clock::now() < end) {
    std::this_thread::sleep_for(kPumpSlice);
  }
  std::this_thread::sleep_for(kStartSettle);
  const std::optional<double> cpu = testing_support::cpuMilliseconds(pid);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (output.find(kTroopPrompt) == std::string::npos) throw Failure("no prompt from " + program);
  if (!cpu) throw Failure("no processor time for the child (/proc/<pid>/schedstat)");
  return *cpu;
}

struct PeerRun {
  StartFigures start;
  double bytesPerKey = 0;
  double peakKiB = 0;
  double escapeMs = 0;
};

PeerRun runPeer(const std::string& binary) {
  TempDir dir;
  PtySession session(binary, sessionIn(dir, {"--inputbox", "Troop number:", "8", "40"}));
  const auto ready = timeUntilWaiting(
      session,
      [&](const VtermScreen& s) {
        return screenText(s).find("Troop number:") != std::string::npos;
      },
      "the peer's input box");
  PeerRun result{startFigures(session, ready)};

  std::size_t keyBytes = 0;
  for (std::size_t i = 0; i < kTypedKeys.size(); ++i) {
    const std::size_t before = session.bytesReceived();
    session.send(kTypedKeys.substr(i, 1));
    timeUntil(
        session,
        [&](const VtermScreen&) {
          return session.bytesReceived() > before && testing_support::processIdle(session.pid());
        },
        "the peer's echo of a key");
    session.pumpFor(kSettle);
    keyBytes += session.bytesReceived() - before;
  }
  result.bytesPerKey = static_cast<double>(keyBytes) / static_cast<double>(kTypedKeys.size());
  result.peakKiB = static_cast<double>(peakOf(session));

  const std::string before = screenText(session.screen());
  const auto sent = Clock::now();
  session.send("\x1b");
  const auto acted = timeUntil(
      session,
      [&](const VtermScreen& s) {
        return testing_support::processEnded(session.pid()) || screenText(s) != before;
      },
      "the peer's answer to Esc");
  result.escapeMs = millisecondsBetween(sent, acted);
  return result;
}

// ---- Figures over all runs ----------------------------------------------

// One value per round; empty where that run failed or the subject is absent.
using Series = std::vector<std::optional<double>>;

struct Summary {
  double median = 0, p25 = 0, p75 = 0, min = 0, max = 0;
  std::size_t count = 0;
};

double percentile(const std::vector<double>& sorted, double p) {
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto low = static_cast<std::size_t>(std::floor(at));
  const auto high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

std::optional<Summary> summarize(const Series& series) {
  std::vector<double> values;
  for (const auto& v : series) {
    if (v) values.push_back(*v);
  }
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  return Summary{percentile(values, 0.5),
                 percentile(values, 0.25),
                 percentile(values, 0.75),
                 values.front(),
                 values.back(),
                 values.size()};
}

Series combine(const Series& a, const Series& b, const std::function<double(double, double)>& f) {
  Series out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i]) out[i] = f(*a[i], *b[i]);
  }
  return out;
}

Series ratio(const Series& a, const Series& b) {
  return combine(a, b, [](double x, double y) { return x / y; });
}

Series difference(const Series& a, const Series& b) {
  return combine(a, b, [](double x, double y) { return x - y; });
}

// Per round, the faster (smaller) of the peers that ran.
Series smaller(const Series& a, const Series& b) {
  Series out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i]) {
      out[i] = std::min(*a[i], *b[i]);
    } else {
      out[i] = a[i] ? a[i] : b[i];
    }
  }
  return out;
}

struct Subject {
  explicit Subject(std::size_t runs)
      : firstByte(runs),
        ready(runs),
        cpu(runs),
        bareCpu(runs),
        peakFirstKiB(runs),
        bytesPerKey(runs),
        echo(runs),
        peakKiB(runs),
        escape(runs),
        handOff(runs) {}
  void keep(std::size_t round, const StartFigures& start) {
    firstByte[round] = start.firstByteMs;
    ready[round] = start.readyMs;
    cpu[round] = start.cpuMs;
    peakFirstKiB[round] = start.peakFirstKiB;
  }
  void keep(std::size_t round, const Echo& typed) {
    echo[round] = typed.ms;
    bytesPerKey[round] = typed.bytesPerKey;
  }
  Series firstByte, ready, cpu, bareCpu, peakFirstKiB, bytesPerKey, echo;
  Series peakKiB;  // at the last prompt
  Series escape, handOff;
};

struct Figures {
  explicit Figures(std::size_t runs)
      : titleByLatency{Series(runs), Series(runs), Series(runs), Series(runs)},
        exampleBytes(runs),
        flush(runs),
        paste(runs),
        ours(runs),
        floor(runs),
        staticFloor(runs),
        unhardened(runs),
        peers{Subject(runs), Subject(runs)} {}
  std::array<Series, kLatencies.size()> titleByLatency;
  Series exampleBytes, flush, paste;
  Subject ours, floor, staticFloor, unhardened;
  std::array<Subject, 2> peers;
};

// ---- The table ------------------------------------------------------------

enum class Unit { kMilliseconds, kBytes, kKibibytes, kRatio };

constexpr const char* kDynamicFloorLabel = "dynamic floor (C: raw mode, paint, wait)";
constexpr const char* kStaticFloorLabel = "static-pie floor (the same C)";
// Today's figures that must not get worse: the bytes of the worked example
// and of an echoed key, and the time of an echo against the floor's.
constexpr double kWorkedExampleBytesBefore = 332;
constexpr double kBytesPerKeyBefore = 1;
constexpr double kEchoRatioBefore = 1.1;

std::string number(double value, Unit unit) {
  std::array<char, 32> text{};
  switch (unit) {
    case Unit::kMilliseconds:
      std::snprintf(text.data(), text.size(), value < 10 ? "%.3f" : "%.1f", value);
      break;
    case Unit::kBytes:
      std::snprintf(text.data(), text.size(), value == std::floor(value) ? "%.0f" : "%.1f", value);
      break;
    case Unit::kKibibytes:
      std::snprintf(text.data(), text.size(), "%.0f", value);
      break;
    case Unit::kRatio:
      std::snprintf(text.data(), text.size(), "%.2fx", value);
      break;
  }
  return text.data();
}

struct Target {
  std::string text;                 // as printed
  std::function<bool(double)> met;  // on the median
};

// One row of the table, without trailing blanks.
void printLine(std::string_view label, std::string_view median, std::string_view iqr,
               std::string_view range, std::string_view runs, std::string_view target,
               std::string_view verdict) {
  std::array<char, 256> line{};
  std::snprintf(line.data(), line.size(), "  %-38.*s %13.*s %15.*s %15.*s %5.*s  %-9.*s %.*s",
                static_cast<int>(label.size()), label.data(), static_cast<int>(median.size()),
                median.data(), static_cast<int>(iqr.size()), iqr.data(),
                static_cast<int>(range.size()), range.data(), static_cast<int>(runs.size()),
                runs.data(), static_cast<int>(target.size()), target.data(),
                static_cast<int>(verdict.size()), verdict.data());
  std::string text = line.data();
  text.erase(text.find_last_not_of(' ') + 1);
  std::puts(text.c_str());
}

void printHeading(std::string_view heading) {
  std::printf("%.*s\n", static_cast<int>(heading.size()), heading.data());
}

// `absent` stands in the median's place when the series holds no value.
void printRow(std::string_view label, const Series& series, Unit unit,
              const std::optional<Target>& target = {}, std::string_view absent = "no result") {
  const std::string_view targetText = target ? std::string_view(target->text) : "";
  const auto s = summarize(series);
  if (!s) {
    printLine(label, absent, "", "", "0", targetText, target ? "not measured" : "");
    return;
  }
  printLine(label, number(s->median, unit), number(s->p25, unit) + ".." + number(s->p75, unit),
            number(s->min, unit) + ".." + number(s->max, unit), std::to_string(s->count),
            targetText, target ? (target->met(s->median) ? "met" : "MISSED") : "");
}

Target atMost(double limit, std::string text) {
  return {std::move(text), [limit](double v) { return v <= limit; }};
}

Target below(double limit, std::string text) {
  return {std::move(text), [limit](double v) { return v < limit; }};
}

void printPasteRows(const Series& paste) {
  printHeading("paste: 1 MiB into the troop number question, taken and echoed (ms)");
  printRow("talvocfg", paste, Unit::kMilliseconds, atMost(2000, "<= 2 s"));
}

void printTable(const Figures& f, const std::array<std::string, 2>& peerNames,
                const std::array<bool, 2>& peerInstalled, bool unhardened, int runs) {
  const auto absent = [&](std::size_t p) {
    return peerInstalled[p] ? "no result" : "not installed";
  };
  const Series fasterReady = smaller(f.peers[0].ready, f.peers[1].ready);
  const Series fasterFirstByte = smaller(f.peers[0].firstByte, f.peers[1].firstByte);
  const Series smallerPeak = smaller(f.peers[0].peakKiB, f.peers[1].peakKiB);
  const auto peerRows = [&](const std::function<const Series&(const Subject&)>& pick, Unit unit) {
    for (std::size_t p = 0; p < f.peers.size(); ++p) {
      printRow(peerNames[p], pick(f.peers[p]), unit, {}, absent(p));
    }
  };
  // talvocfg and both floors; `target` is the ratio to the dynamic floor's.
  const auto oursAndFloors = [&](const std::function<const Series&(const Subject&)>& pick,
                                 Unit unit, const std::optional<Target>& againstDynamic = {},
                                 const std::optional<Target>& againstStatic = {}) {
    printRow("talvocfg", pick(f.ours), unit);
    printRow(kDynamicFloorLabel, pick(f.floor), unit);
    printRow(kStaticFloorLabel, pick(f.staticFloor), unit);
    printRow("talvocfg / dynamic floor", ratio(pick(f.ours), pick(f.floor)), Unit::kRatio,
             againstDynamic);
    printRow("talvocfg / static-pie floor", ratio(pick(f.ours), pick(f.staticFloor)), Unit::kRatio,
             againstStatic);
  };

  std::printf(
      "\ntalvocfg benchmark: %d rounds, round-robin; 80x25 pty behind libvterm; pump slice %lld "
      "us (%lld us while a child starts)\n",
      runs, static_cast<long long>(kPumpSlice.count()),
      static_cast<long long>(kStartSlice.count()));
  std::printf(
      "ratios are paired run by run (same round), then the median of the ratios is shown\n\n");
  printLine("figure / subject", "median", "p25..p75", "min..max", "runs", "target", "");

  printHeading("start to first byte (ms)");
  oursAndFloors([](const Subject& s) -> const Series& { return s.firstByte; }, Unit::kMilliseconds);
  peerRows([](const Subject& s) -> const Series& { return s.firstByte; }, Unit::kMilliseconds);
  printRow("talvocfg / faster peer", ratio(f.ours.firstByte, fasterFirstByte), Unit::kRatio, {},
           "no peer");

  printHeading("start to waiting for the first key (ms)");
  oursAndFloors([](const Subject& s) -> const Series& { return s.ready; }, Unit::kMilliseconds,
                atMost(1.0, "<= 1.0x"), atMost(1.1, "<= 1.1x"));
  peerRows([](const Subject& s) -> const Series& { return s.ready; }, Unit::kMilliseconds);
  printRow("talvocfg / faster peer", ratio(f.ours.ready, fasterReady), Unit::kRatio,
           atMost(0.5, "<= 0.5x"), "no peer");

  printHeading("processor time, start to the first prompt (ms)");
  oursAndFloors([](const Subject& s) -> const Series& { return s.cpu; }, Unit::kMilliseconds);
  printRow("talvocfg, bare fork/exec harness", f.ours.bareCpu, Unit::kMilliseconds);
  printRow("dynamic floor, bare harness", f.floor.bareCpu, Unit::kMilliseconds);
  printRow("static-pie floor, bare harness", f.staticFloor.bareCpu, Unit::kMilliseconds);
  printRow("harness's own: talvocfg, this - bare", difference(f.ours.cpu, f.ours.bareCpu),
           Unit::kMilliseconds);
  printRow("harness's own: dynamic floor", difference(f.floor.cpu, f.floor.bareCpu),
           Unit::kMilliseconds);
  printRow("harness's own: static-pie floor", difference(f.staticFloor.cpu, f.staticFloor.bareCpu),
           Unit::kMilliseconds);

  printHeading("start to the title line on the wire, by the terminal's latency (ms)");
  for (std::size_t i = 0; i < kLatencies.size(); ++i) {
    printRow(kLatencies[i].label, f.titleByLatency[i], Unit::kMilliseconds);
  }
  for (std::size_t i = 0; i < kLatencies.size(); ++i) {
    printRow(std::string(kLatencies[i].label) + " / at once",
             ratio(f.titleByLatency[i], f.titleByLatency[0]), Unit::kRatio, atMost(1.2, "<= 1.2x"));
  }

  printHeading("bytes written to the terminal");
  printRow(
      "talvocfg: whole worked example", f.exampleBytes, Unit::kBytes,
      atMost(kWorkedExampleBytesBefore, "<= " + number(kWorkedExampleBytesBefore, Unit::kBytes)));
  printRow("talvocfg: per echoed key", f.ours.bytesPerKey, Unit::kBytes,
           atMost(kBytesPerKeyBefore, "<= " + number(kBytesPerKeyBefore, Unit::kBytes)));
  for (std::size_t p = 0; p < f.peers.size(); ++p) {
    printRow(peerNames[p] + ": per echoed key", f.peers[p].bytesPerKey, Unit::kBytes, {},
             absent(p));
  }

  printHeading("key echo: key sent to its echo on the screen (ms)");
  printRow("talvocfg", f.ours.echo, Unit::kMilliseconds);
  printRow(kDynamicFloorLabel, f.floor.echo, Unit::kMilliseconds);
  printRow(kStaticFloorLabel, f.staticFloor.echo, Unit::kMilliseconds);
  printRow("talvocfg / static-pie floor", ratio(f.ours.echo, f.staticFloor.echo), Unit::kRatio,
           atMost(kEchoRatioBefore, "<= " + number(kEchoRatioBefore, Unit::kRatio)));

  printHeading("lone Esc: byte sent to the entry cleared (ms)");
  printRow("talvocfg", f.ours.escape, Unit::kMilliseconds, atMost(16, "<= 16 ms"));
  for (std::size_t p = 0; p < f.peers.size(); ++p) {
    printRow(peerNames[p] + " (screen change or exit)", f.peers[p].escape, Unit::kMilliseconds, {},
             absent(p));
  }

  printPasteRows(f.paste);

  printHeading("peak memory, VmHWM at the first prompt (KiB)");
  oursAndFloors([](const Subject& s) -> const Series& { return s.peakFirstKiB; }, Unit::kKibibytes,
                atMost(0.8, "<= 0.8x"));

  printHeading("peak memory, VmHWM at the last prompt (KiB)");
  oursAndFloors([](const Subject& s) -> const Series& { return s.peakKiB; }, Unit::kKibibytes);
  printRow("talvocfg: at most", f.ours.peakKiB, Unit::kKibibytes, below(2048, "< 2048"));
  peerRows([](const Subject& s) -> const Series& { return s.peakKiB; }, Unit::kKibibytes);
  printRow("talvocfg / smaller peer", ratio(f.ours.peakKiB, smallerPeak), Unit::kRatio, {},
           "no peer");

  if (unhardened) {
    printHeading(
        "the stack protector, stack-clash and control-flow protection: hardened / without");
    printRow("start to waiting for the first key", ratio(f.ours.ready, f.unhardened.ready),
             Unit::kRatio);
    printRow("processor time to the first prompt", ratio(f.ours.cpu, f.unhardened.cpu),
             Unit::kRatio);
    printRow("VmHWM at the first prompt", ratio(f.ours.peakFirstKiB, f.unhardened.peakFirstKiB),
             Unit::kRatio);
  }

  printHeading("hand-off: last Enter to the records program running (ms)");
  printRow("talvocfg (store, flush, exec)", f.ours.handOff, Unit::kMilliseconds);
  printRow("bare execve floor (C: key, exec)", f.floor.handOff, Unit::kMilliseconds);
  printRow("flush: 22 bytes + fsync, same folder", f.flush, Unit::kMilliseconds);
  printRow("talvocfg - floor", difference(f.ours.handOff, f.floor.handOff), Unit::kMilliseconds);
  printRow("talvocfg - floor - flush",
           difference(difference(f.ours.handOff, f.floor.handOff), f.flush), Unit::kMilliseconds,
           atMost(1, "<= 1 ms"));
}

// ---- Running ----------------------------------------------------------------

std::optional<std::string> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs one measurement; a failure is reported and leaves that run empty.
template <typename Run>
auto attempt(std::string_view subject, int round, Run run) -> std::optional<decltype(run())> {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nround %d, %.*s: %s\n", round + 1, static_cast<int>(subject.size()),
                 subject.data(), e.what());
    return std::nullopt;
  }
}

struct Arguments {
  int runs = 30;
  bool peers = true;
  std::string program = TALVOCFG_BINARY;
  std::optional<std::string> unhardened;
};

Arguments parse(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      a.runs = std::atoi(argv[++i]);
    } else if (arg == "--no-peers") {
      a.peers = false;
    } else if (arg == "--program" && i + 1 < argc) {
      // Absolute: the child starts in a folder of its own.
      a.program = std::filesystem::absolute(argv[++i]);
    } else if (arg == "--unhardened" && i + 1 < argc) {
      a.unhardened = std::filesystem::absolute(argv[++i]);
    } else {
      throw std::invalid_argument(
          "usage: talvo_bench [--runs N] [--no-peers] [--program PATH] [--unhardened PATH]");
    }
  }
  if (a.runs < 1) throw std::invalid_argument("--runs needs a positive count");
  return a;
}

int run(int argc, char** argv) {
  const Arguments args = parse(argc, argv);
  const std::array<std::string, 2> peerNames = {"dialog", "whiptail"};
  std::array<std::optional<std::string>, 2> peerPaths;
  for (std::size_t p = 0; p < peerNames.size(); ++p) {
    if (args.peers) peerPaths[p] = onPath(peerNames[p]);
    std::fprintf(
        stderr, "%s: %s\n", peerNames[p].c_str(),
        peerPaths[p] ? peerPaths[p]->c_str() : (args.peers ? "not installed, skipped" : "skipped"));
  }

  const auto runs = static_cast<std::size_t>(args.runs);
  Figures f(runs);
  // The subjects of one round; each round starts one further along, so no
  // subject always runs first or right after the same other one.
  std::vector<std::function<void(int, bool)>> subjects = {
      [&](int round, bool keep) {
        if (auto r =
                attempt("talvocfg editing", round, [&] { return runOursEditing(args.program); });
            r && keep) {
          f.ours.keep(round, r->start);
          f.ours.keep(round, r->echo);
          f.ours.escape[round] = r->escapeMs;
        }
      },
      [&](int round, bool keep) {
        if (auto r = attempt("talvocfg worked example", round,
                             [&] { return runOursExample(args.program); });
            r && keep) {
          f.exampleBytes[round] = r->exampleBytes;
          f.ours.peakKiB[round] = r->peakKiB;
          f.ours.handOff[round] = r->handOffMs;
          f.flush[round] = r->flushMs;
        }
      },
      [&](int round, bool keep) {
        for (std::size_t i = 0; i < kLatencies.size(); ++i) {
          if (auto r = attempt("talvocfg title", round,
                               [&] { return runOursTitle(args.program, kLatencies[i]); });
              r && keep) {
            f.titleByLatency[i][round] = *r;
          }
        }
      },
      [&, paste = pasteText()](int round, bool keep) {
        if (auto r =
                attempt("talvocfg paste", round, [&] { return runOursPaste(args.program, paste); });
            r && keep) {
          f.paste[round] = *r;
        }
      },
  };
  // Both floors, each also under the bare harness, and so is talvocfg.
  for (auto [floor, binary] :
       {std::pair{&f.floor, kFloor}, std::pair{&f.staticFloor, kStaticFloor}}) {
    subjects.push_back([&, floor = floor, binary = binary](int round, bool keep) {
      if (auto r = attempt(binary, round, [&] { return runFloor(binary); }); r && keep) {
        floor->keep(round, r->start);
        floor->keep(round, r->echo);
        floor->peakKiB[round] = r->peakKiB;
        floor->handOff[round] = r->handOffMs;
      }
    });
  }
  subjects.push_back([&](int round, bool keep) {
    for (auto [subject, binary] :
         {std::pair{&f.ours, args.program.c_str()}, std::pair{&f.floor, kFloor},
          std::pair{&f.staticFloor, kStaticFloor}}) {
      if (auto r =
              attempt("bare harness", round, [&, binary = binary] { return bareStartCpu(binary); });
          r && keep) {
        subject->bareCpu[round] = *r;
      }
    }
  });
  if (args.unhardened) {
    subjects.push_back([&](int round, bool keep) {
      if (auto r = attempt("unhardened", round, [&] { return runStart(*args.unhardened); });
          r && keep) {
        f.unhardened.keep(round, *r);
      }
    });
  }
  std::vector<std::function<void(int, bool)>> all = subjects;
  for (std::size_t p = 0; p < peerPaths.size(); ++p) {
    if (!peerPaths[p]) continue;
    all.push_back([&, p](int round, bool keep) {
      if (auto r = attempt(peerNames[p], round, [&] { return runPeer(*peerPaths[p]); });
          r && keep) {
        f.peers[p].keep(round, r->start);
        f.peers[p].bytesPerKey[round] = r->bytesPerKey;
        f.peers[p].peakKiB[round] = r->peakKiB;
        f.peers[p].escape[round] = r->escapeMs;
      }
    });
  }

  // One round unrecorded first: the page cache and the loader's caches
  // warm, as they are for a user who starts the program a second time.
  for (auto& subject : all) subject(0, false);
  std::fprintf(stderr, "rounds: ");
  for (int round = 0; round < args.runs; ++round) {
    for (std::size_t i = 0; i < all.size(); ++i)
      all[(i + static_cast<std::size_t>(round)) % all.size()](round, true);
    std::fprintf(stderr, "%d ", round + 1);
  }
  std::fprintf(stderr, "\n");
  printTable(f, peerNames, {peerPaths[0].has_value(), peerPaths[1].has_value()},
             args.unhardened.has_value(), args.runs);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    return bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvo_bench: %s\n", e.what());
    return 2;
  }
}
