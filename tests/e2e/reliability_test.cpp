// The real binary under failing file calls, bad key streams, signals from
// outside, odd record files, resource limits and other processes using the
// record file, one test per case: whatever happens, "TALVO.CFG" holds only
// what the failure let through, the terminal gets its modes back, and the
// run ends the one way the case allows.

#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/odd_files.hpp"
#include "tests/e2e/shared_file.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {
namespace {

// Most runs find kOpened in "TALVO.CFG" (troop 7 with drive paths, 8 bytes
// after the record) and store kStoredByRun over it (the answers 415 and Y).
constexpr std::size_t kRecordLength = 22;

#ifdef TALVO_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct SignalKind {
  int signo;
  const char* name;
  bool core;       // its default action dumps core
  bool crashKind;  // a fault: the run dies of it even when the caller ignores it
};
// Every signal whose default action ends the process (the real-time ones
// by one of them).
const SignalKind kSentSignals[] = {
    {SIGTERM, "SIGTERM", false, false},     {SIGHUP, "SIGHUP", false, false},
    {SIGINT, "SIGINT", false, false},       {SIGQUIT, "SIGQUIT", true, false},
    {SIGSEGV, "SIGSEGV", true, true},       {SIGABRT, "SIGABRT", true, true},
    {SIGBUS, "SIGBUS", true, true},         {SIGFPE, "SIGFPE", true, true},
    {SIGUSR1, "SIGUSR1", false, false},     {SIGUSR2, "SIGUSR2", false, false},
    {SIGALRM, "SIGALRM", false, false},     {SIGPIPE, "SIGPIPE", false, false},
    {SIGVTALRM, "SIGVTALRM", false, false}, {SIGPROF, "SIGPROF", false, false},
    {SIGPWR, "SIGPWR", false, false},       {SIGSTKFLT, "SIGSTKFLT", false, false},
    {SIGIO, "SIGIO", false, false},         {SIGRTMIN + 1, "SIGRTMIN+1", false, false},
    {SIGILL, "SIGILL", true, true},         {SIGTRAP, "SIGTRAP", true, true},
    {SIGSYS, "SIGSYS", true, true},         {SIGXCPU, "SIGXCPU", true, false},
    {SIGXFSZ, "SIGXFSZ", true, false},
};

std::string signalName(int signo) {
  for (const SignalKind& s : kSentSignals) {
    if (s.signo == signo) return s.name;
  }
  return "signal " + std::to_string(signo);
}

const SignalKind& signalKind(int signo) {
  return *std::find_if(std::begin(kSentSignals), std::end(kSentSignals),
                       [signo](const SignalKind& s) { return s.signo == signo; });
}

// Whether a run that dies of a signal shows the core flag as the signal's
// default action has it, once its core limit is raised: the core goes to
// the run's own folder (a plain name in core_pattern), the hard limit
// leaves room for it, and no sanitizer runtime turns dumps off. Elsewhere
// the flag says nothing about the program and is not judged.
bool coresShow() {
  static const bool shows = [] {
    if (kSanitized) return false;
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    if (!std::getline(in, pattern) || pattern.empty() || pattern[0] == '|' ||
        pattern.find('/') != std::string::npos) {
      return false;
    }
    rlimit limit{};
    return ::getrlimit(RLIMIT_CORE, &limit) == 0 &&
           (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= rlim_t{256} << 20);
  }();
  return shows;
}

// ---------------------------------------------------------------------------
// How a run ended, and how a case may end.

// What a run left when it was over.
struct RunEnd {
  // Why the case could not be set up (the program was not judged); empty
  // when it was.
  std::string notSetUp;
  std::optional<ExitResult> result;  // nullopt: it did not end
  termios modes{};
  termios startModes{};  // what the terminal had when the program started
  bool cursorVisible = false;
  std::vector<std::string> reports;  // the rows starting "Error "
  bool handedOff = false;            // the records double ran
  std::optional<std::string> file;   // when "TALVO.CFG" is a regular file
  std::string output;                // all the program wrote to the terminal
  std::string trouble;               // what went wrong while driving the run, if anything
  std::string fileTrouble;           // what reached a "TALVO.CFG" that is no regular file
  // The terminal hung up: it has no modes left that anyone could restore
  // (the kernel resets them), and nothing the program wrote after that
  // reached the screen.
  bool terminalGone = false;
};

RunEnd observe(PtySession& session, const TempDir& dir) {
  RunEnd end;
  end.result = session.waitExit();
  end.terminalGone = session.hungUp();
  if (!end.terminalGone) end.modes = session.modes();
  end.startModes = session.startModes();
  const VtermScreen& screen = session.screen();
  end.cursorVisible = screen.cursorVisible();
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).rfind("Error ", 0) == 0) end.reports.push_back(screen.rowText(row));
  }
  end.handedOff = dir.exists("handoff.txt");
  end.output = session.output();
  // Reading a FIFO or a device could wait, or take what a test looks for.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(dir.file("TALVO.CFG"), ignored))
    end.file = dir.read("TALVO.CFG");
  return end;
}

// How a case may end. "TALVO.CFG" then holds what the case says it is left
// with, or, after a hand-off or once the record is `written`, the new
// record over that.
struct Allowed {
  bool handOff = false;              // exit 0, talvo.exe started with the whole record written
  std::vector<std::string> reports;  // exit 1 after one of these reports, the cursor shown again
  int signal = 0;                    // died of this signal, the cursor shown again
  std::optional<bool> core;          // with the core flag so, where it is judged
  bool written = false;              // a failed run had written the record
  bool anyRecord = false;  // a handed-off run may have stored any record, not kStoredByRun
  bool tooBig = false;     // exit 1 with the memory check's message alone
  bool notLoaded = false;  // exit 127 from the dynamic loader, none of the program run
  bool hungUp = false;     // exit 1 without a report once the terminal hung up (SIGHUP ignored)
};

Allowed reporting(int number, int step) {
  Allowed allowed;
  allowed.reports = {reportText(number, step)};
  return allowed;
}

// A run killed by `signo` as the signal groups judge it: by that signal,
// and with a core exactly when its default action makes one. SIGQUIT
// excepted: the quit key's signal, it ends a run that has nothing worth a
// core, in the dialogue and during the hand-off alike.
Allowed dyingOf(const SignalKind& s) {
  Allowed allowed;
  allowed.signal = s.signo;
  if (coresShow()) allowed.core = s.core && s.signo != SIGQUIT;
  return allowed;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "[" : "], [") + text;
  return out.empty() ? "none" : out + "]";
}

// What is wrong with the failure report; empty when nothing is.
std::string reportProblem(const RunEnd& end, const Allowed& allowed) {
  for (const std::string& shown : end.reports) {
    for (const std::string& expected : allowed.reports) {
      if (shown.rfind(expected, 0) == 0) return "";
    }
  }
  return "exit 1 with the report " + joined(end.reports) + ", not " + joined(allowed.reports);
}

// What is wrong with the way the run ended; empty when nothing is.
std::string endProblem(const RunEnd& end, const Allowed& allowed) {
  if (!end.trouble.empty()) return end.trouble;
  if (!end.result) return "did not end";
  const ExitResult& r = *end.result;
  if (r.stopped) return "stopped by " + signalName(r.termSignal);
  if (r.exited && r.exitCode == 0 && allowed.handOff) {
    return end.handedOff ? "" : "exit 0 without starting talvo.exe";
  }
  if (r.exited && r.exitCode == 1 && allowed.tooBig && end.output == kTooBigMessage) return "";
  if (r.exited && r.exitCode == 127 && allowed.notLoaded &&
      end.output.find('\x1b') == std::string::npos) {
    return "";
  }
  if (r.exited && r.exitCode == 1 && allowed.hungUp && end.terminalGone) {
    return end.handedOff ? "talvo.exe ran, yet the terminal hung up" : "";
  }
  const bool failed = r.exited ? r.exitCode == 1 && !allowed.reports.empty()
                               : allowed.signal != 0 && r.termSignal == allowed.signal;
  if (!failed) {
    return r.exited ? "exit " + std::to_string(r.exitCode)
                    : "killed by " + signalName(r.termSignal);
  }
  if (r.exited) {
    if (const std::string report = reportProblem(end, allowed); !report.empty()) return report;
  } else if (allowed.core && r.coreDumped != *allowed.core) {
    return "killed by " + signalName(r.termSignal) + (r.coreDumped ? " with" : " without") +
           " a core dump";
  }
  if (end.handedOff) return "talvo.exe ran, yet the run failed";
  return end.cursorVisible || end.terminalGone ? "" : "the cursor was left hidden";
}

// A record the dialogue can store: any troop number, and both paths plain
// ("CAMP", "WORK") or both a drive character before ":CAMP" and ":WORK";
// the bytes after it kept, the length no shorter than the record.
bool storableRecord(const std::optional<std::string>& now, const std::optional<std::string>& left) {
  if (!now || now->size() < kRecordLength) return false;
  if (*now != recordOver(now->substr(0, kRecordLength), left)) return false;
  const std::string camp = now->substr(2, 10);
  const std::string work = now->substr(12, 10);
  const bool sameDisk = camp == "CAMP      " && work == "WORK      ";
  const bool drives = camp.substr(1) == ":CAMP    " && work.substr(1) == ":WORK    ";
  return sameDisk || drives;
}

std::string describeFile(const std::optional<std::string>& file) {
  return file ? "[" + hex(*file) + "]" : "no file";
}

// What is wrong with "TALVO.CFG" after the run; empty when nothing is.
std::string fileProblem(const RunEnd& end, const Allowed& allowed,
                        const std::optional<std::string>& left) {
  if (!end.fileTrouble.empty()) return end.fileTrouble;
  if (!end.handedOff && !allowed.written) {
    return end.file == left ? ""
                            : "holds " + describeFile(end.file) + ", not " + describeFile(left);
  }
  if (allowed.anyRecord && end.handedOff) {
    return storableRecord(end.file, left) ? ""
                                          : "holds " + describeFile(end.file) +
                                                ", no record stored over " + describeFile(left);
  }
  const std::string expected = recordOver(kStoredByRun, left);
  return end.file == expected ? ""
                              : "holds " + describeFile(end.file) + ", not [" + hex(expected) + "]";
}

// What is wrong with the terminal's modes after the run; empty when nothing is.
std::string terminalProblem(const termios& modes, const termios& start) {
  if (sameModes(modes, start)) return "";
  const bool raw = (modes.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO);
  return raw ? "left in raw mode" : "modes changed";
}

// ---------------------------------------------------------------------------
// The summary of the runs judged.

// The groups of cases, by their test suites, as the summary counts them.
struct Group {
  std::vector<std::string> suites;
  const char* counted;   // in the summary line
  const char* property;  // in the test report
};
const Group kGroups[] = {
    {{"FileCallFaults"}, "fault cases", "fault_cases"},
    {{"KeyStreams"}, "key streams", "key_streams"},
    {{"SignalsFromOutside", "SignalsDuringTheHandOff"}, "signal cases", "signal_cases"},
    {{"OddRecordFiles"}, "record-file cases", "record_file_cases"},
    {{"LimitsAndBlockedCalls"}, "limit and blocked-call cases", "limit_cases"},
    {{"TerminalSide"}, "terminal-side cases", "terminal_side_cases"},
    {{"SharedRecordFile"}, "shared-file cases", "shared_file_cases"},
};

// The runs judged in this process, by group, and the ones that went wrong;
// once the tests are over, one line says so when more than one case ran
// (ctest runs each case on its own and would print one line per case).
class Summary : public ::testing::Environment {
 public:
  void count(bool fileLost, bool terminalLeft, bool endedWrongly) {
    const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
    if (current != lastCase_) {
      lastCase_ = current;
      ++cases_;
    }
    const std::string suite = current->test_suite_name();
    const std::string name = suite.substr(suite.find('/') + 1);
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
      const auto& suites = kGroups[g].suites;
      if (std::find(suites.begin(), suites.end(), name) != suites.end()) ++tried_[g];
    }
    fileLost_ += fileLost ? 1 : 0;
    terminalLeft_ += terminalLeft ? 1 : 0;
    endedWrongly_ += endedWrongly ? 1 : 0;
  }

  void TearDown() override {
    if (cases_ < 2) return;
    std::string line = "reliability: ";
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
      line += (g == 0 ? "" : ", ") + std::to_string(tried_[g]) + " " + kGroups[g].counted;
      ::testing::Test::RecordProperty(kGroups[g].property, tried_[g]);
    }
    std::cout << line << " tried; " << fileLost_ << " lost or corrupted TALVO.CFG; "
              << terminalLeft_ << " left the terminal in raw mode; " << endedWrongly_
              << " crashed or ended otherwise than allowed" << std::endl;
    ::testing::Test::RecordProperty("lost_or_corrupted", fileLost_);
    ::testing::Test::RecordProperty("left_raw", terminalLeft_);
    ::testing::Test::RecordProperty("ended_otherwise", endedWrongly_);
  }

 private:
  const ::testing::TestInfo* lastCase_ = nullptr;
  int cases_ = 0;
  std::array<int, std::size(kGroups)> tried_{};
  int fileLost_ = 0;
  int terminalLeft_ = 0;
  int endedWrongly_ = 0;
};

// Registered before main, so that it is torn down after the last test.
Summary& summary = *static_cast<Summary*>(::testing::AddGlobalTestEnvironment(new Summary));

// The one judgement of every run: "TALVO.CFG" as the case leaves it, the
// terminal's modes as fresh, the end one the case allows.
void expectLeftAsAllowed(const RunEnd& end, const Allowed& allowed,
                         const std::optional<std::string>& left) {
  if (!end.notSetUp.empty()) {
    // Not a fault of the program, nor counted as a run of it.
    ADD_FAILURE() << "the case could not be set up: " << end.notSetUp;
    return;
  }
  const std::string file = fileProblem(end, allowed, left);
  // A terminal that hung up has no modes left to judge.
  const std::string terminal = end.terminalGone ? "" : terminalProblem(end.modes, end.startModes);
  const std::string ending = endProblem(end, allowed);
  EXPECT_TRUE(file.empty()) << "TALVO.CFG lost or corrupted: " << file;
  EXPECT_TRUE(terminal.empty()) << "terminal not given back: " << terminal;
  EXPECT_TRUE(ending.empty()) << "ended otherwise than allowed: " << ending;
  summary.count(!file.empty(), !terminal.empty(), !ending.empty());
}

// ---------------------------------------------------------------------------
// The cases.

// A case of any group: its name as the failure reports say it, and the run.
struct Case {
  std::string name;
  std::function<void()> run;
  std::string testName{};  // set by named()
};

// GoogleTest shows a parameter by this: the case's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A name GoogleTest takes: the ASCII letters and digits of `name`, every
// other run of characters one underscore between them; a number after a
// name already taken ("a-b" and "a b" both read "a_b").
std::vector<Case> named(std::vector<Case> cases) {
  std::set<std::string> taken;
  for (Case& c : cases) {
    std::string base;
    bool gap = false;
    for (const char ch : c.name) {
      const bool kept =
          (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      if (!kept) {
        gap = true;
        continue;
      }
      if (gap && !base.empty()) base += '_';
      gap = false;
      base += ch;
    }
    if (base.empty()) base = "case";
    c.testName = base;
    for (int n = 2; !taken.insert(c.testName).second; ++n) {
      c.testName = base + "_" + std::to_string(n);
    }
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.testName; }

// Runs one case in `dir`, the program started by `launch`; `drive` plays
// the terminal's side and may note trouble.
template <typename Launch, typename Drive>
RunEnd runStarted(const TempDir& dir, Launch launch, Drive drive) {
  std::unique_ptr<PtySession> session;
  try {
    session = launch();
  } catch (const std::exception& e) {
    // No pty, no fork, or the child could not exec the program.
    RunEnd end;
    end.notSetUp = e.what();
    return end;
  }
  try {
    std::string trouble = drive(*session);
    RunEnd end = observe(*session, dir);
    end.trouble = std::move(trouble);
    return end;
  } catch (const std::exception& e) {
    // The harness gave up on a program that did not take its keys: the
    // case still counts.
    RunEnd end;
    end.trouble = std::string("harness: ") + e.what();
    if (dir.exists("TALVO.CFG")) end.file = dir.read("TALVO.CFG");
    return end;
  }
}

// Runs one case in a fresh folder with talvo.exe installed and `stored` as
// "TALVO.CFG", the program (`program`, when given) started by a shell that
// runs `commands` first when there are any.
template <typename Drive>
RunEnd runCase(const std::optional<std::string>& stored, SessionOptions options, Drive drive,
               const std::string& commands = "", const char* program = nullptr) {
  TempDir dir;
  installRecordsDouble(dir);
  if (stored) dir.write("TALVO.CFG", *stored);
  return runStarted(
      dir,
      [&] {
        return commands.empty() ? start(dir, std::move(options))
                                : startAfter(dir, commands, std::move(options), program);
      },
      drive);
}

// The same, the program (`program`, when given) started by a shell that
// runs `commands` first.
template <typename Drive>
RunEnd runLimited(const std::optional<std::string>& stored, const std::string& commands,
                  Drive drive, const char* program = nullptr) {
  return runCase(stored, {}, drive, commands, program);
}

// The program sleeps waiting for keys in its raw modes, and the screen shows
// all it wrote: bytes sent now are keys to it and never signals of the line
// discipline, and nothing but a key can move it on.
bool waitingForKeys(PtySession& session) {
  // Idle alone is not enough: a program that has read every key may still be
  // waiting for the terminal to take its output, so the output must have
  // gone quiet over one pump as well.
  std::size_t seen = static_cast<std::size_t>(-1);
  const bool settled = session.waitUntil([&](const VtermScreen&) {
    const bool quiet = session.bytesReceived() == seen;
    seen = session.bytesReceived();
    return quiet && programIdle(session);
  });
  if (!settled) return false;
  if (session.waitExit(0ms)) return false;
  return inRawModes(session);
}

// ---------------------------------------------------------------------------
// Fault cases: every call the run makes on "TALVO.CFG" and on talvo.exe
// failing with each errno, and writes that the system takes only in part.

struct FaultCall {
  const char* call;             // as TALVO_FAULT names it
  int step;                     // where the run reports it
  bool written = false;         // the record is written when it fails
  bool createsFile = true;      // without "TALVO.CFG" at the start, the run has created it by then
  bool reachedWithFile = true;  // false: only a run without "TALVO.CFG" makes it
  bool withoutFileToo = true;   // also tried without "TALVO.CFG"
};

constexpr FaultCall kFaultCalls[] = {
    {.call = "open", .step = 1, .createsFile = false},
    {.call = "create", .step = 1, .createsFile = false, .reachedWithFile = false},
    {.call = "pread", .step = 1},
    {.call = "pwrite", .step = 12},
    {.call = "fsync", .step = 12, .written = true},
    {.call = "close", .step = 12, .written = true},
    // The record is written before talvo.exe is touched: one file start is enough.
    {.call = "open_program", .step = 13, .written = true, .withoutFileToo = false},
    {.call = "pread_program", .step = 13, .written = true, .withoutFileToo = false},
    {.call = "close_program", .step = 13, .written = true, .withoutFileToo = false},
    {.call = "execve", .step = 13, .written = true, .withoutFileToo = false},
};

// Each errno and the number it stands for, at any of the calls above.
struct FaultError {
  const char* name;
  int number;
};
constexpr FaultError kFaultErrors[] = {
    {"EIO", 72}, {"ENOSPC", 51}, {"EROFS", 70}, {"EACCES", 75}, {"EMFILE", 67}};

struct FaultRun {
  std::string faults;                 // as TALVO_FAULT takes them
  std::optional<std::string> stored;  // "TALVO.CFG" before the run
  std::optional<std::string> left;    // and after it, unless the record was written over it
  Allowed allowed;
};

void fileCallFault(const FaultRun& c) {
  const RunEnd end = runCase(c.stored, withFaults(c.faults), [](PtySession& session) {
    // A fault at the start ends the run before the first question.
    if (!waitForEntry(session, kTroopQuestion)) return std::string();
    // The second line end is for the records double, which then ends at once.
    return answer(session, {troop("415"), sameDisk("Y\r")}) ? std::string()
                                                            : std::string("the dialogue stalled");
  });
  expectLeftAsAllowed(end, c.allowed, c.left);
}

std::string fileName(const std::optional<std::string>& stored) {
  return stored ? ", " + std::to_string(stored->size()) + "-byte file" : ", no file";
}

std::vector<Case> faultCases() {
  std::vector<FaultRun> runs;
  for (const FaultCall& call : kFaultCalls) {
    for (const auto& [error, number] : kFaultErrors) {
      for (const bool withFile : {true, false}) {
        if (!withFile && !call.withoutFileToo) continue;
        FaultRun c;
        c.faults = std::string(call.call) + "=" + error;
        c.stored = withFile ? std::optional(kOpened) : std::nullopt;
        c.left = withFile           ? kOpened
                 : call.createsFile ? std::optional<std::string>("")
                                    : std::nullopt;
        if (withFile && !call.reachedWithFile) {
          c.allowed.handOff = true;
        } else {
          c.allowed = reporting(number, call.step);
          c.allowed.written = call.written;
        }
        runs.push_back(std::move(c));
      }
    }
  }
  for (const std::optional<std::string>& stored :
       {std::optional(kOpened), std::optional<std::string>()}) {
    const std::string left = stored.value_or("");
    // Each write takes half of what is left: the record is whole in the end.
    FaultRun pieces{"pwrite=short", stored, left, {}};
    pieces.allowed.handOff = true;
    runs.push_back(pieces);
    // Half of the record written, then the write fails: the half is undone,
    // the old bytes put back over it or the new file cut back to nothing.
    for (const auto& [error, number] : kFaultErrors) {
      runs.push_back({"pwrite=short@1,pwrite=" + std::string(error) + "@2", stored, left,
                      reporting(number, 12)});
    }
    // The rest of the write makes no progress: a full disk.
    runs.push_back({"pwrite=short@1,pwrite=zero@2", stored, left, reporting(51, 12)});
  }
  // The undo's own write fails too: the half that was written stays over
  // the old bytes, where the platform took it.
  runs.push_back({"pwrite=short@1,pwrite=EIO", kOpened,
                  kStoredByRun.substr(0, kRecordLength / 2) + kOpened.substr(kRecordLength / 2),
                  reporting(72, 12)});

  std::vector<Case> cases;
  for (const FaultRun& c : runs) {
    cases.push_back({c.faults + fileName(c.stored), [c] { fileCallFault(c); }});
  }
  return cases;
}

class FileCallFaults : public ::testing::TestWithParam<Case> {};
TEST_P(FileCallFaults, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, FileCallFaults, ::testing::ValuesIn(named(faultCases())),
                         caseName);

// ---------------------------------------------------------------------------
// Bad key streams, typed at the troop number question.

struct KeyStream {
  std::string name;
  std::string keys;
};

// The fuzzer's key files, in name order; none when the folder cannot be read.
std::vector<KeyStream> corpusStreams() {
  std::vector<KeyStream> streams;
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR, unreadable)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    streams.push_back(
        {"corpus " + entry.path().filename().string(),
         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  std::sort(streams.begin(), streams.end(),
            [](const KeyStream& a, const KeyStream& b) { return a.name < b.name; });
  return streams;
}

// Streams from a generator started at a fixed value, so that every run
// types the same keys.
std::vector<KeyStream> generatedStreams() {
  std::mt19937 random(20240611);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  const auto soup = [&](std::initializer_list<std::string_view> pieces, int count) {
    const std::vector<std::string_view> all(pieces);
    std::string out;
    for (int i = 0; i < count; ++i) out += all[pick(all.size())];
    return out;
  };
  std::vector<KeyStream> streams;

  std::string randomBytes;
  for (int i = 0; i < 600; ++i) randomBytes += static_cast<char>(random() & 0xFF);
  streams.push_back({"random bytes", randomBytes});

  streams.push_back({"escape-sequence soup", soup({"\x1b",
                                                   "\x1b[",
                                                   "\x1bO",
                                                   "\x1b\x1b",
                                                   "\x1b\x1b[",
                                                   "\x1b[[",
                                                   "1",
                                                   "5",
                                                   "9",
                                                   ";",
                                                   "$",
                                                   "~",
                                                   "A",
                                                   "D",
                                                   "R",
                                                   "\x1b[12;40R",
                                                   "\x1b[999;999R",
                                                   "\x1b[6n",
                                                   "\x1b]0;title\x07",
                                                   "\x1bP",
                                                   "\x9b",
                                                   "x"},
                                                  240)});

  streams.push_back(
      {"invalid UTF-8", soup({"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80",
                              "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5", "\xfe", "\xff", "\xc3",
                              "\xe4\xb8", "\xf0\x9f\x98", "\xc3\xa9", "a", "7"},
                             200)});

  // Past the 255 characters of an entry at every question, and wrapping
  // past column 80; the drive answers store their first characters.
  streams.push_back({"long runs at every question", "7\r" + std::string(300, 'Y') + "\rN\r" +
                                                        std::string(300, 'b') + "\r" +
                                                        std::string(300, 'C') + "\r"});
  // Read as 0 (more than 18 digits), so the question comes again.
  streams.push_back({"300 digits at the troop number question", std::string(300, '9') + "\r"});

  std::string controls;
  for (int i = 0; i < 300; ++i) {
    // Clear (12) and bell (7) more often than the rest.
    const int code = i % 5 == 0 ? 12 : i % 5 == 1 ? 7 : static_cast<int>(pick(33));
    controls += static_cast<char>(code == 32 ? 127 : code);
  }
  streams.push_back({"control codes", controls});

  streams.push_back({"Ctrl-C, Ctrl-Z and Ctrl-\\ among answers",
                     soup({"\x03", "\x1a", "\x1c", "\x04", "\x11", "\x13", "\x16", "\x0f", "1", "2",
                           "Y", "N", "\r", "\x7f"},
                          160)});
  return streams;
}

constexpr int kChunks = 4;
constexpr int kFinishRounds = 16;

// Answers whatever question stands open until the run leaves the dialogue.
void finishDialogue(PtySession& session) {
  // By question: the last line end of each final answer is for the records double.
  constexpr std::array<const char*, kQuestions.size()> kReplies = {"7\r", "Y\r\r", "b\r", "C\r\r"};
  for (int round = 0; round < kFinishRounds && waitingForKeys(session); ++round) {
    const VtermScreen& screen = session.screen();
    std::string keys = "\r";  // an entry stands somewhere else: end it
    for (std::size_t q = 0; q < kQuestions.size(); ++q) {
      if (screen.cursorVisible() && screen.cursorRow() == kQuestions[q].row &&
          screen.cursorColumn() == kQuestions[q].entryColumn) {
        keys = kReplies[q];
      }
    }
    session.send(keys);
  }
}

void keyStream(const KeyStream& stream) {
  int sent = 0;
  // Every byte a key, Ctrl-\ too: on a terminal without a quit character.
  SessionOptions options;
  options.modes = freshModes();
  options.modes->c_cc[VQUIT] = _POSIX_VDISABLE;
  const RunEnd end = runCase(kOpened, options, [&](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("no troop number question");
    const std::size_t chunk = (stream.keys.size() + kChunks - 1) / kChunks;
    for (std::size_t at = 0; at < stream.keys.size() && waitingForKeys(session); at += chunk) {
      session.send(std::string_view(stream.keys).substr(at, chunk));
    }
    finishDialogue(session);
    if (!session.waitExit(2s)) {
      sent = SIGTERM;
      session.signal(SIGTERM);
    }
    return std::string();
  });
  Allowed allowed;
  allowed.handOff = true;
  // A number beyond single precision at the question, or beyond the
  // record's 16 bits when it is stored.
  allowed.reports = {reportText(6, 5), reportText(6, 11)};
  allowed.signal = sent;
  allowed.anyRecord = true;
  expectLeftAsAllowed(end, allowed, kOpened);
}

std::vector<Case> keyStreamCases() {
  std::vector<KeyStream> streams = corpusStreams();
  for (auto& generated : generatedStreams()) streams.push_back(std::move(generated));
  std::vector<Case> cases;
  for (const KeyStream& s : streams) cases.push_back({s.name, [s] { keyStream(s); }});
  return cases;
}

// Without the corpus the group would lose its first streams unseen.
TEST(KeyStreamCorpus, HasFiles) {
  EXPECT_FALSE(corpusStreams().empty()) << "no key stream files in " << FUZZ_CORPUS_DIR;
}

class KeyStreams : public ::testing::TestWithParam<Case> {};
TEST_P(KeyStreams, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, KeyStreams, ::testing::ValuesIn(named(keyStreamCases())),
                         caseName);

// ---------------------------------------------------------------------------
// Signals from outside at points of the dialogue, with a half-typed entry,
// and during the hand-off; each also with the signal ignored by the caller.

// The shell's commands before the program, for the signal groups: the core
// limit raised where cores show, and the signal ignored when it should be.
std::string signalCaseStart(int ignored) {
  std::string commands = coresShow() ? "ulimit -S -c \"$(ulimit -H -c)\"" : "true";
  if (ignored != 0) commands += " && trap '' " + std::to_string(ignored);
  return commands;
}

// Whether talvo.exe found `signo` ignored; empty when it did.
std::string stillIgnored(const TempDir& dir, int signo) {
  std::istringstream listed(handOffValue(dir, "ignored"));
  for (std::string number; std::getline(listed, number, ',');) {
    if (number == std::to_string(signo)) return "";
  }
  return "talvo.exe found " + signalName(signo) +
         " no longer ignored (ignored: " + handOffValue(dir, "ignored") + ")";
}

struct SignalPoint {
  const char* name;
  std::vector<Answer> answers;  // what leads there
  Answer open;                  // the question then open, and what is typed without Enter
};

// `s` sent from outside at `point`, or, when `typed`, the terminal's quit
// character typed there (SIGQUIT from the line discipline).
void signalFromOutside(const SignalKind& s, const SignalPoint& point, bool typed = false) {
  const RunEnd end = runLimited(kOpened, signalCaseStart(0), [&](PtySession& session) {
    if (!answer(session, point.answers)) return std::string("the dialogue stalled");
    if (!waitForEntry(session, point.open.row, point.open.entryColumn)) {
      return std::string("the question did not come");
    }
    session.send(point.open.text);
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    if (typed) {
      session.send("\x1c");
    } else {
      session.signal(s.signo);
    }
    return std::string();
  });
  expectLeftAsAllowed(end, dyingOf(s), kOpened);
}

// Ignored by the caller and sent at the same-disk question: a crash signal
// still ends the run, any other changes nothing, and the run goes on to
// store and hand off with it ignored.
void ignoredSignalFromOutside(const SignalKind& s) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  RunEnd end = runStarted(
      dir, [&] { return startAfter(dir, signalCaseStart(s.signo)); },
      [&](PtySession& session) {
        if (!answer(session, {troop("415")}) || !waitForEntry(session, kSameDiskQuestion)) {
          return std::string("the dialogue stalled");
        }
        session.send("Y");
        if (!waitingForKeys(session)) return std::string("the entry was not taken");
        session.signal(s.signo);
        if (s.crashKind) return std::string();
        // Time for the signal to arrive, and to be acted on if it were not ignored.
        session.pumpFor(100ms);
        session.send("\r\r");
        return std::string();
      });
  if (end.trouble.empty() && end.handedOff) end.trouble = stillIgnored(dir, s.signo);
  Allowed allowed = s.crashKind ? dyingOf(s) : Allowed{};
  allowed.handOff = !s.crashKind;
  expectLeftAsAllowed(end, allowed, kOpened);
}

std::vector<Case> signalCases() {
  const SignalPoint points[] = {
      {"at the troop number question", {}, troop("12")},
      {"at the same-disk question", {troop("415")}, sameDisk("Y")},
      {"at the CAMPING question", {troop("415"), sameDisk("N")}, camping("b")},
      {"at the same-disk question asked again",
       {troop("415"), sameDisk("N"), camping("")},
       sameDisk("Y")},
  };
  std::vector<Case> cases;
  for (const SignalPoint& point : points) {
    for (const SignalKind& s : kSentSignals) {
      cases.push_back(
          {std::string(s.name) + " " + point.name, [s, point] { signalFromOutside(s, point); }});
    }
    cases.push_back({std::string("Ctrl-\\ (the quit key) typed ") + point.name,
                     [point] { signalFromOutside(signalKind(SIGQUIT), point, true); }});
  }
  for (const SignalKind& s : kSentSignals) {
    cases.push_back({std::string(s.name) + " ignored by the caller, at the same-disk question",
                     [s] { ignoredSignalFromOutside(s); }});
  }
  return cases;
}

class SignalsFromOutside : public ::testing::TestWithParam<Case> {};
TEST_P(SignalsFromOutside, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, SignalsFromOutside, ::testing::ValuesIn(named(signalCases())),
                         caseName);

// The same signals during the hand-off, once the record is written and the
// terminal given back: raised inside the program's execve of talvo.exe. It
// dies of one; one the caller ignores stays ignored, crash signals too, and
// talvo.exe starts with it ignored.
void signalDuringTheHandOff(const SignalKind& s, bool ignored) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  const std::string raised = "execve_program=SIG" + std::to_string(s.signo);
  RunEnd end = runStarted(
      dir,
      [&] { return startAfter(dir, signalCaseStart(ignored ? s.signo : 0), withFaults(raised)); },
      [](PtySession& session) {
        return answer(session, {troop("415"), sameDisk("Y")}) ? std::string()
                                                              : std::string("the dialogue stalled");
      });
  if (ignored && end.trouble.empty() && end.handedOff) end.trouble = stillIgnored(dir, s.signo);
  Allowed allowed = ignored ? Allowed{} : dyingOf(s);
  allowed.handOff = ignored;
  allowed.written = true;
  expectLeftAsAllowed(end, allowed, kOpened);
}

std::vector<Case> handOffSignalCases() {
  std::vector<Case> cases;
  for (const SignalKind& s : kSentSignals) {
    cases.push_back(
        {std::string(s.name) + " during the hand-off", [s] { signalDuringTheHandOff(s, false); }});
  }
  for (const SignalKind& s : kSentSignals) {
    cases.push_back({std::string(s.name) + " ignored by the caller, during the hand-off",
                     [s] { signalDuringTheHandOff(s, true); }});
  }
  return cases;
}

class SignalsDuringTheHandOff : public ::testing::TestWithParam<Case> {};
TEST_P(SignalsDuringTheHandOff, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, SignalsDuringTheHandOff,
                         ::testing::ValuesIn(named(handOffSignalCases())), caseName);

// ---------------------------------------------------------------------------
// Record files out of the ordinary: a file-size limit below the record, a
// file no permission bit lets anyone write (root too), and anything that
// is not a regular file.

struct RecordFileCase {
  std::string name;
  std::optional<std::string> stored;  // a regular "TALVO.CFG", when there is one
  std::optional<rlim_t> fileSizeLimit;
  bool readOnly = false;
  std::optional<uid_t> user;       // runs as this user
  std::optional<OddKind> oddFile;  // in place of a regular file
  int error;                       // the report expected
  int position;
};

void oddRecordFile(const RecordFileCase& c) {
  if (c.user && ::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  TempDir dir;
  installRecordsDouble(dir);
  if (c.stored) dir.write("TALVO.CFG", *c.stored);
  if (c.readOnly) ::chmod(dir.file("TALVO.CFG").c_str(), 0444);
  std::optional<OddFile> odd;
  if (c.oddFile) odd.emplace(dir, *c.oddFile);
  if (odd && !odd->trouble().empty()) {
    // A device file needs the privilege to make one (root, CAP_MKNOD).
    if (odd->trouble().find("mknod: " + std::string(std::strerror(EPERM))) != std::string::npos) {
      GTEST_SKIP() << "cannot make the file: " << odd->trouble()
                   << " (making a device file needs root)";
    }
    // Not a fault of the program, nor counted as a run of it.
    FAIL() << "the case could not be set up: cannot make the file: " << odd->trouble();
  }
  SessionOptions options;
  options.runAsUser = c.user;
  options.runAsGroup = c.user;
  RunEnd end = runStarted(
      dir,
      [&] {
        std::optional<testing_support::ScopedFileSizeLimit> limit;
        if (c.fileSizeLimit) limit.emplace(*c.fileSizeLimit);
        return start(dir, options);
      },
      [&](PtySession& session) {
        // A record unlike the stored one from its first byte on. The last
        // line end is for the records double, should it run.
        if (c.position > 1 &&
            !answer(session, {troop("415"), sameDisk("N"), camping("b"), work("C\r")})) {
          return std::string("the dialogue stalled");
        }
        return std::string();
      });
  if (odd) {
    if (const std::string written = odd->written(); !written.empty()) {
      end.fileTrouble = "it took [" + hex(written) + "]";
    }
  }
  // The open creates a missing regular file, empty; the failed write leaves
  // it so.
  const std::optional<std::string> left =
      c.stored || c.oddFile ? c.stored : std::optional<std::string>("");
  expectLeftAsAllowed(end, reporting(c.error, c.position), left);
}

std::vector<Case> recordFileCases() {
  std::vector<RecordFileCase> files;
  const std::pair<const char*, std::optional<std::string>> stored[] = {
      {"30-byte file", kOpened}, {"1-byte file", bytes({0x07})}, {"no file", std::nullopt}};
  for (const rlim_t limit : {rlim_t{0}, rlim_t{10}, rlim_t{21}}) {
    for (const auto& [fileName, bytes] : stored) {
      files.push_back({"file-size limit " + std::to_string(limit) + ", " + fileName, bytes, limit,
                       false, std::nullopt, std::nullopt, 51, 12});
    }
  }
  files.push_back(
      {"read-only file", kOpened, std::nullopt, true, std::nullopt, std::nullopt, 75, 1});
  files.push_back(
      {"read-only file, uid 65534", kOpened, std::nullopt, true, 65534, std::nullopt, 75, 1});
  for (const OddCase& odd : kOddCases) {
    files.push_back(
        {odd.name, std::nullopt, std::nullopt, false, std::nullopt, odd.kind, odd.error, 1});
  }
  std::vector<Case> cases;
  for (const RecordFileCase& c : files) cases.push_back({c.name, [c] { oddRecordFile(c); }});
  return cases;
}

class OddRecordFiles : public ::testing::TestWithParam<Case> {};
TEST_P(OddRecordFiles, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, OddRecordFiles, ::testing::ValuesIn(named(recordFileCases())),
                         caseName);

// ---------------------------------------------------------------------------
// Resource limits at the start, and requests to end while a call waits.

constexpr const char* kNoRoomForSanitizers =
    "the sanitizer runtimes need more descriptors, stack and address space than the limits "
    "leave";

Allowed killedBy(int signo) {
  Allowed allowed;
  allowed.signal = signo;
  return allowed;
}

void descriptorLimit(int signo) {
  if (kSanitized) GTEST_SKIP() << kNoRoomForSanitizers;
  const RunEnd end = runLimited(kOpened, "ulimit -n 5", [&](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    session.send("12");
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    session.signal(signo);
    return std::string();
  });
  expectLeftAsAllowed(end, killedBy(signo), kOpened);
}

// Too small a stack to start, one the troop number overflows, or enough.
void stackLimit(int kib) {
  if (kSanitized) GTEST_SKIP() << kNoRoomForSanitizers;
  int died = SIGSEGV;
  const RunEnd end =
      runLimited(kOpened, "ulimit -s " + std::to_string(kib), [&](PtySession& session) {
        if (!reachesTroopQuestion(session)) return std::string();
        session.send("12\r");
        if (!endsWithin(session, 1s)) {
          died = SIGTERM;
          session.signal(SIGTERM);
        }
        return std::string();
      });
  expectLeftAsAllowed(end, killedBy(died), kOpened);
}

// From below where the C library loads to above where the program fits:
// the floor is found by runs of its own, so the scan is one case. On the
// build against the shared C library, whose loader and memory check these
// limits meet (the static program's own scan is in ending_test.cpp).
void addressSpaceScan() {
  if (kSanitized) GTEST_SKIP() << kNoRoomForSanitizers;
  const std::optional<int> floor = memoryFloorKiB(kPreloadableProgram);
  ASSERT_TRUE(floor) << "the program does not start even with 64 MiB of address space";
  for (int kib = *floor - 128; kib <= *floor + 32; kib += 8) {
    const std::string name = "ulimit -v " + std::to_string(kib);
    SCOPED_TRACE(name);
    int sent = 0;
    const RunEnd end = runLimited(
        kOpened, name,
        [&](PtySession& session) {
          if (reachesTroopQuestion(session)) {
            sent = SIGTERM;
            session.signal(SIGTERM);
          }
          return std::string();
        },
        kPreloadableProgram);
    Allowed allowed = killedBy(sent);
    allowed.tooBig = true;
    allowed.notLoaded = true;
    expectLeftAsAllowed(end, allowed, kOpened);
  }
}

void terminalStopsReading() {
  const RunEnd end = runCase(kOpened, {}, [](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    if (!blockOutput(session)) return std::string("the output never blocked");
    session.signal(SIGTERM);
    const bool ended = session.waitExit(3s).has_value();
    session.setReading(true);
    return ended ? std::string() : std::string("did not end while the terminal did not read");
  });
  expectLeftAsAllowed(end, killedBy(SIGTERM), kOpened);
}

void leaseHeld() {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  const LeaseHolder lease(dir.file("TALVO.CFG"));
  if (!lease.held()) GTEST_SKIP() << "no lease here (" << std::strerror(lease.error()) << ")";
  const RunEnd end = runStarted(
      dir, [&] { return start(dir); },
      [](PtySession& session) {
        session.pumpFor(300ms);
        if (session.waitExit(0ms)) return std::string("the open did not wait for the lease");
        session.signal(SIGTERM);
        return session.waitExit(3s) ? std::string()
                                    : std::string("did not end while the lease was held");
      });
  expectLeftAsAllowed(end, killedBy(SIGTERM), kOpened);
}

// Standard error is a file under the same file-size limit that fails the
// record's write: the line after the report is cut at the limit, and the
// exit status stays the failure's.
void fileSizeLimitOnStandardError() {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  const RunEnd end = runStarted(
      dir,
      [&] {
        const testing_support::ScopedFileSizeLimit limit(10);
        return startAfter(dir, "exec 2>err.txt");
      },
      [&](PtySession& session) {
        if (!answer(session, {troop("415"), sameDisk("Y")}))
          return std::string("the dialogue stalled");
        if (!session.waitExit()) return std::string();
        const std::string line = dir.read("err.txt");
        return line == "talvocfg: "
                   ? std::string()
                   : "standard error holds [" + hex(line) + "], not the line's first 10 bytes";
      });
  expectLeftAsAllowed(end, reporting(51, 12), kOpened);
}

std::vector<Case> limitCases() {
  std::vector<Case> cases;
  for (const int signo : {SIGTERM, SIGSEGV}) {
    cases.push_back({"ulimit -n 5, " + signalName(signo) + " at the troop number question",
                     [signo] { descriptorLimit(signo); }});
  }
  for (int kib = 16; kib <= 28; ++kib) {
    cases.push_back(
        {"ulimit -s " + std::to_string(kib) + ", a troop number", [kib] { stackLimit(kib); }});
  }
  cases.push_back({"ulimit -v around the memory floor", addressSpaceScan});
  cases.push_back({"the terminal stops reading, SIGTERM", terminalStopsReading});
  cases.push_back({"another process's lease on TALVO.CFG, SIGTERM", leaseHeld});
  cases.push_back(
      {"file-size limit 10 on standard error and TALVO.CFG", fileSizeLimitOnStandardError});
  return cases;
}

class LimitsAndBlockedCalls : public ::testing::TestWithParam<Case> {};
TEST_P(LimitsAndBlockedCalls, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, LimitsAndBlockedCalls,
                         ::testing::ValuesIn(named(limitCases())), caseName);

// ---------------------------------------------------------------------------
// The terminal's side: an answer to the position query past any window,
// output stopped before a signal, a hang-up.

// A failure at step 1 (a file no write bit allows) asks where the cursor
// is, and gets an answer far past the window: the run still ends at once,
// its report placed, with little written.
void cursorAnswerPastTheWindow(SessionOptions options) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  ::chmod(dir.file("TALVO.CFG").c_str(), 0444);
  const RunEnd end = runStarted(
      dir, [&] { return start(dir, options); },
      [](PtySession& session) {
        if (!endsWithin(session, 1s)) return std::string("did not end within a second");
        if (session.bytesReceived() >= 10'000) {
          return "wrote " + std::to_string(session.bytesReceived()) + " bytes to the terminal";
        }
        return std::string();
      });
  expectLeftAsAllowed(end, reporting(75, 1), kOpened);
}

SessionOptions answering(std::string reply, int rows = 25) {
  SessionOptions options;
  options.cursorReply = std::move(reply);
  options.rows = rows;
  return options;
}

SessionOptions typedAheadSilent(std::string keys) {
  SessionOptions options;
  options.typedAhead = std::move(keys);
  options.answerCursorReport = false;
  return options;
}

// Output stopped from the terminal's side while a key's echo waits to be
// written, then a signal: the end is bounded, and the restore arrives once
// the terminal takes output again.
void outputStopped(int signo) {
  const RunEnd end = runCase(kOpened, {}, [signo](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    session.send("12");
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    session.setOutputStopped(true);
    session.send("3");
    session.pumpFor(50ms);
    const std::size_t before = session.bytesReceived();
    session.signal(signo);
    const bool ended = endsWithin(session, 1s);
    session.setOutputStopped(false);
    session.pumpFor(100ms);
    if (!ended) return std::string("did not end within a second while output was stopped");
    const std::string arrived = session.output().substr(before);
    for (const std::string_view undo : {"\x1b[?7h", "\x1b[r", "\x1b[?25h"}) {
      if (arrived.find(undo) == std::string::npos) {
        return "the restore never arrived: [" + hex(arrived) + "] lacks [" + hex(undo) + "]";
      }
    }
    return std::string();
  });
  expectLeftAsAllowed(end, killedBy(signo), kOpened);
}

// The terminal hangs up at a question: the run ends by SIGHUP, or, with
// SIGHUP ignored by the caller, with exit status 1.
void hangUp(bool sighupIgnored) {
  const auto drive = [](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    session.send("12");
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    session.hangUp();
    return endsWithin(session, 1s) ? std::string()
                                   : std::string("did not end within a second of the hang-up");
  };
  const RunEnd end =
      sighupIgnored ? runLimited(kOpened, "trap '' HUP", drive) : runCase(kOpened, {}, drive);
  Allowed allowed = killedBy(sighupIgnored ? 0 : SIGHUP);
  allowed.hungUp = sighupIgnored;
  expectLeftAsAllowed(end, allowed, kOpened);
}

std::vector<Case> terminalCases() {
  std::vector<Case> cases;
  const std::pair<const char*, SessionOptions> answers[] = {
      {"cursor answer ESC[2147483647;1R", answering("\x1b[2147483647;1R")},
      {"cursor answer ESC[99999;99999R", answering("\x1b[99999;99999R")},
      {"cursor answer ESC[9999999999;1R, past an int", answering("\x1b[9999999999;1R")},
      {"cursor answer ESC[99999;99999R, a 60-row window", answering("\x1b[99999;99999R", 60)},
      {"ESC[99999;99999R typed ahead, a terminal that never answers",
       typedAheadSilent("\x1b[99999;99999R")},
  };
  for (const auto& [name, options] : answers) {
    cases.push_back({std::string(name) + " at a step-1 failure",
                     [options = options] { cursorAnswerPastTheWindow(options); }});
  }
  for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGSEGV, SIGABRT, SIGXCPU}) {
    cases.push_back({"output stopped, " + signalName(signo), [signo] { outputStopped(signo); }});
  }
  cases.push_back({"the terminal hangs up", [] { hangUp(false); }});
  cases.push_back({"SIGHUP ignored, the terminal hangs up", [] { hangUp(true); }});
  return cases;
}

class TerminalSide : public ::testing::TestWithParam<Case> {};
TEST_P(TerminalSide, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, TerminalSide, ::testing::ValuesIn(named(terminalCases())),
                         caseName);

// ---------------------------------------------------------------------------
// Other processes using "TALVO.CFG" meanwhile: the name changed while a
// question waits, a lock held at the write, a third writer before a
// failing write, two runs storing at once.

void nameChanged(const NameChange& c) {
  if (c.asUnprivileged && ::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  TempDir dir;
  prepareNameChange(dir, c);
  RunEnd end = runStarted(
      dir, [&] { return start(dir, nameChangeOptions(c)); },
      [&](PtySession& session) { return driveNameChange(session, dir, c); });
  if (!c.original.empty() && isRegularFile(dir, c.original) && dir.read(c.original) != kOpened) {
    end.fileTrouble = "the file opened at the start now holds [" + hex(dir.read(c.original)) + "]";
  }
  Allowed allowed = c.error != 0 ? reporting(c.error, 12) : Allowed{};
  allowed.handOff = c.error == 0;
  expectLeftAsAllowed(end, allowed, c.atWrite);
}

void lockHeld(const LockCase& c) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  LockHolder holder(dir.file("TALVO.CFG"), c.kind);
  ASSERT_TRUE(holder.held()) << "cannot lock: " << std::strerror(holder.error());
  const RunEnd end = runStarted(
      dir, [&] { return start(dir); },
      [&](PtySession& session) { return driveLockCase(session, dir, holder, c); });
  // Held past the wait: a lock violation, which has no number of its own.
  Allowed allowed = c.end == LockEnd::kHeldPastTheWait ? reporting(51, 12) : Allowed{};
  allowed.handOff = c.end == LockEnd::kLetGoWithinTheWait;
  allowed.signal = c.end == LockEnd::kRequestToEnd ? SIGTERM : 0;
  expectLeftAsAllowed(end, allowed, kOpened);
}

void undoAfterAThirdWriter(const std::optional<std::string>& atStart) {
  TempDir dir;
  installRecordsDouble(dir);
  if (atStart) dir.write("TALVO.CFG", *atStart);
  UndoRuns runs = runUndoAfterAThirdWriter(dir);
  if (!runs.first || !runs.failing) FAIL() << runs.trouble;
  RunEnd failing = observe(*runs.failing, dir);
  failing.trouble = runs.trouble;
  // What the write replaced: A's record, and the appended bytes after it.
  expectLeftAsAllowed(failing, reporting(51, 12),
                      recordOver(kStoredByRun, atStart) + std::string(kAppended));
}

void twoStoringAtOnce(int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", kOpened);
    RacingRuns runs = runTwoStoringAtOnce(dir);
    const auto torn = std::find_if(runs.seen.begin(), runs.seen.end(), [](const std::string& s) {
      return s != kOpened && s != recordOver(kRecordOfA, kOpened) &&
             s != recordOver(kRecordOfB, kOpened);
    });
    for (PtySession* session : {runs.a.get(), runs.b.get()}) {
      if (session == nullptr) continue;
      RunEnd end = observe(*session, dir);
      end.trouble = runs.trouble;
      if (torn != runs.seen.end()) end.fileTrouble = "seen as [" + hex(*torn) + "]";
      Allowed allowed;
      allowed.handOff = true;
      allowed.anyRecord = true;
      expectLeftAsAllowed(end, allowed, kOpened);
    }
  }
}

std::vector<Case> sharedFileCases() {
  std::vector<Case> cases;
  for (const NameChange& c : nameChanges()) {
    cases.push_back({"TALVO.CFG " + c.name + " while a question waits", [c] { nameChanged(c); }});
  }
  for (const LockCase& c : lockCases()) {
    cases.push_back({c.name, [c] { lockHeld(c); }});
  }
  cases.push_back({"a failed write after another run stored and a third process appended",
                   [] { undoAfterAThirdWriter(kOpened); }});
  cases.push_back({"the same, the file created by the failing run",
                   [] { undoAfterAThirdWriter(std::nullopt); }});
  cases.push_back({"two runs storing at once, 20 rounds", [] { twoStoringAtOnce(20); }});
  return cases;
}

class SharedRecordFile : public ::testing::TestWithParam<Case> {};
TEST_P(SharedRecordFile, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Reliability, SharedRecordFile,
                         ::testing::ValuesIn(named(sharedFileCases())), caseName);

}  // namespace
}  // namespace e2e
