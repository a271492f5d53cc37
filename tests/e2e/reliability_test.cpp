// The real binary under failing file calls, bad key streams, signals from
// outside, odd record files, resource limits and other processes using the
// record file, one test per case: whatever happens, "TALVO.CFG" holds only
// what the failure let through, and the terminal gets its modes back.

#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <concepts>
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

// An earlier record of troop 7 with drive paths, and 8 bytes after it.
const std::string kStored = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    " + "TAILTAIL";
// What the answers 415 and Y store.
const std::string kNewRecord = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
constexpr std::size_t kRecordLength = 22;

#ifdef TALVO_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct SignalName {
  int signo;
  const char* name;
};
// Every signal whose default action ends the process (the real-time ones
// by one of them).
const SignalName kSentSignals[] = {
    {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},
    {SIGQUIT, "SIGQUIT"},     {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"},
    {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},   {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGPWR, "SIGPWR"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGIO, "SIGIO"},     {SIGRTMIN + 1, "SIGRTMIN+1"},
    {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
    {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
};

std::string signalName(int signo) {
  for (const SignalName& s : kSentSignals) {
    if (s.signo == signo) return s.name;
  }
  return "signal " + std::to_string(signo);
}

// ---------------------------------------------------------------------------
// What "TALVO.CFG" may hold.

// How far the file had got when a run ended without handing off.
enum class Stage {
  kBeforeWrite,  // as it was: byte for byte, or empty (or absent) when the run would create it
  kWriting,      // the write failed and was undone: as it was
  kWritten,      // the record is written: the new record, the bytes after it kept
};

// `record` over what was stored: its bytes first, the stored ones after it kept.
std::string overlaid(std::string_view record, const std::optional<std::string>& stored) {
  std::string result(record);
  if (stored && stored->size() > record.size()) result += stored->substr(record.size());
  return result;
}

bool untouched(const std::optional<std::string>& now, const std::optional<std::string>& stored) {
  return stored ? now == stored : (!now || now->empty());
}

// A record the dialogue can store: any troop number, and both paths plain
// ("CAMP", "WORK") or both a drive character before ":CAMP" and ":WORK";
// the bytes after it kept, the length no shorter than the record.
bool storableRecord(const std::optional<std::string>& now,
                    const std::optional<std::string>& stored) {
  if (!now || now->size() < kRecordLength) return false;
  if (*now != overlaid(now->substr(0, kRecordLength), stored)) return false;
  const std::string camp = now->substr(2, 10);
  const std::string work = now->substr(12, 10);
  const bool sameDisk = camp == "CAMP      " && work == "WORK      ";
  const bool drives = camp.substr(1) == ":CAMP    " && work.substr(1) == ":WORK    ";
  return sameDisk || drives;
}

bool fileAllowed(Stage stage, bool anyRecord, const std::optional<std::string>& now,
                 const std::optional<std::string>& stored) {
  switch (stage) {
    case Stage::kBeforeWrite:
    case Stage::kWriting:
      return untouched(now, stored);
    case Stage::kWritten:
      return anyRecord ? storableRecord(now, stored) : now == overlaid(kNewRecord, stored);
  }
  return false;
}

std::string describeFile(const std::optional<std::string>& file) {
  return file ? "[" + hex(*file) + "]" : "no file";
}

// ---------------------------------------------------------------------------
// How a run ended, and how a case may end.

// What a run left when it was over.
struct RunEnd {
  std::optional<ExitResult> result;  // nullopt: it did not end
  termios modes{};
  bool cursorVisible = false;
  bool reportShown = false;         // a row starting "Error "
  bool handedOff = false;           // the records double ran
  std::optional<std::string> file;  // when "TALVO.CFG" is a regular file
  std::string output;               // all the program wrote to the terminal
  std::string trouble;              // what went wrong while driving the run, if anything
  std::string fileTrouble;          // what reached a "TALVO.CFG" that is no regular file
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
  const VtermScreen& screen = session.screen();
  end.cursorVisible = screen.cursorVisible();
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).rfind("Error ", 0) == 0) end.reportShown = true;
  }
  end.handedOff = dir.exists("handoff.txt");
  end.output = session.output();
  // Reading a FIFO or a device could wait, or take what a test looks for.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(dir.file("TALVO.CFG"), ignored))
    end.file = dir.read("TALVO.CFG");
  return end;
}

// How a case may end.
struct Allowed {
  bool handOff = false;                  // exit 0, talvo.exe started with the whole record written
  bool report = false;                   // exit 1 after a failure report, the cursor shown again
  int signal = 0;                        // died of this signal, the cursor shown again
  Stage failedAt = Stage::kBeforeWrite;  // the file when the run did not hand off
  bool anyRecord = false;  // a handed-off run may have stored any record, not kNewRecord
  bool tooBig = false;     // exit 1 with the memory check's message alone
  bool notLoaded = false;  // exit 127 from the dynamic loader, none of the program run
  bool hungUp = false;     // exit 1 without a report once the terminal hung up (SIGHUP ignored)
};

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
  const bool failed = r.exited ? r.exitCode == 1 && allowed.report
                               : allowed.signal != 0 && r.termSignal == allowed.signal;
  if (failed) {
    if (r.exited && !end.reportShown) return "exit 1 without an \"Error \" report line";
    if (end.handedOff) return "talvo.exe ran, yet the run failed";
    return end.cursorVisible || end.terminalGone ? "" : "the cursor was left hidden";
  }
  return r.exited ? "exit " + std::to_string(r.exitCode) : "killed by " + signalName(r.termSignal);
}

// ---------------------------------------------------------------------------
// What every run must leave behind, and the summary of the runs judged.

enum class Group {
  kFaults,
  kKeyStreams,
  kSignals,
  kRecordFiles,
  kLimits,
  kTerminalSide,
  kSharedFile
};

// The runs judged in this process, by group, and the ones that went wrong;
// once the tests are over, one line says so when more than one case ran
// (ctest runs each case on its own and would print one line per case).
class Summary : public ::testing::Environment {
 public:
  void count(Group group, bool fileLost, bool terminalLeft, bool endedWrongly) {
    const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
    if (current != lastCase_) {
      lastCase_ = current;
      ++cases_;
    }
    ++tried_[static_cast<std::size_t>(group)];
    fileLost_ += fileLost ? 1 : 0;
    terminalLeft_ += terminalLeft ? 1 : 0;
    endedWrongly_ += endedWrongly ? 1 : 0;
  }

  void TearDown() override {
    if (cases_ < 2) return;
    std::cout << line() << std::endl;
    ::testing::Test::RecordProperty("fault_cases", tried(Group::kFaults));
    ::testing::Test::RecordProperty("key_streams", tried(Group::kKeyStreams));
    ::testing::Test::RecordProperty("signal_cases", tried(Group::kSignals));
    ::testing::Test::RecordProperty("record_file_cases", tried(Group::kRecordFiles));
    ::testing::Test::RecordProperty("limit_cases", tried(Group::kLimits));
    ::testing::Test::RecordProperty("terminal_side_cases", tried(Group::kTerminalSide));
    ::testing::Test::RecordProperty("shared_file_cases", tried(Group::kSharedFile));
    ::testing::Test::RecordProperty("lost_or_corrupted", fileLost_);
    ::testing::Test::RecordProperty("left_raw", terminalLeft_);
    ::testing::Test::RecordProperty("ended_otherwise", endedWrongly_);
  }

 private:
  int tried(Group group) const { return tried_[static_cast<std::size_t>(group)]; }

  std::string line() const {
    return "reliability: " + std::to_string(tried(Group::kFaults)) + " fault cases, " +
           std::to_string(tried(Group::kKeyStreams)) + " key streams, " +
           std::to_string(tried(Group::kSignals)) + " signal cases, " +
           std::to_string(tried(Group::kRecordFiles)) + " record-file cases, " +
           std::to_string(tried(Group::kLimits)) + " limit and blocked-call cases, " +
           std::to_string(tried(Group::kTerminalSide)) + " terminal-side cases, " +
           std::to_string(tried(Group::kSharedFile)) + " shared-file cases tried; " +
           std::to_string(fileLost_) + " lost or corrupted TALVO.CFG; " +
           std::to_string(terminalLeft_) + " left the terminal in raw mode; " +
           std::to_string(endedWrongly_) + " crashed or ended otherwise than allowed";
  }

  const ::testing::TestInfo* lastCase_ = nullptr;
  int cases_ = 0;
  std::array<int, 7> tried_{};
  int fileLost_ = 0;
  int terminalLeft_ = 0;
  int endedWrongly_ = 0;
};

// Registered before main, so that it is torn down after the last test.
Summary& summary = *static_cast<Summary*>(::testing::AddGlobalTestEnvironment(new Summary));

// What is wrong with "TALVO.CFG" after the run; empty when nothing is.
std::string fileProblem(const RunEnd& end, const Allowed& allowed,
                        const std::optional<std::string>& stored) {
  if (!end.fileTrouble.empty()) return end.fileTrouble;
  const Stage stage = end.handedOff ? Stage::kWritten : allowed.failedAt;
  if (fileAllowed(stage, allowed.anyRecord, end.file, stored)) return "";
  return "holds " + describeFile(end.file) + ", was " + describeFile(stored);
}

// What is wrong with the terminal's modes after the run; empty when nothing is.
std::string terminalProblem(const termios& modes) {
  if (sameModes(modes, freshModes())) return "";
  const bool raw = (modes.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO);
  return raw ? "left in raw mode" : "modes changed";
}

// The one judgement of every run: "TALVO.CFG" as far as the run got allows
// it, the terminal's modes as fresh, the end one the case allows.
void expectLeftAsAllowed(Group group, const RunEnd& end, const Allowed& allowed,
                         const std::optional<std::string>& stored) {
  const std::string file = fileProblem(end, allowed, stored);
  // A terminal that hung up has no modes left to judge.
  const std::string terminal = end.terminalGone ? "" : terminalProblem(end.modes);
  const std::string ending = endProblem(end, allowed);
  EXPECT_TRUE(file.empty()) << "TALVO.CFG lost or corrupted: " << file;
  EXPECT_TRUE(terminal.empty()) << "terminal not given back: " << terminal;
  EXPECT_TRUE(ending.empty()) << "ended otherwise than allowed: " << ending;
  summary.count(group, !file.empty(), !terminal.empty(), !ending.empty());
}

// ---------------------------------------------------------------------------
// Naming the cases.

// A case of any group: its name as the failure reports say it, and the
// test name made from it.
template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string>;
  { c.testName } -> std::convertible_to<std::string>;
};

// GoogleTest shows a parameter by this: the case's name, not its bytes.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// A name GoogleTest takes: the ASCII letters and digits of `name`, every
// other run of characters one underscore between them.
std::string testName(std::string_view name) {
  std::string out;
  bool gap = false;
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += c;
  }
  return out.empty() ? "case" : out;
}

// The cases with their test names, a number after a name already taken
// ("a-b" and "a b" both read "a_b").
template <NamedCase Case>
std::vector<Case> named(std::vector<Case> cases) {
  std::set<std::string> taken;
  for (Case& c : cases) {
    const std::string base = testName(c.name);
    c.testName = base;
    for (int n = 2; !taken.insert(c.testName).second; ++n) {
      c.testName = base + "_" + std::to_string(n);
    }
  }
  return cases;
}

template <NamedCase Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.testName;
}

// ---------------------------------------------------------------------------
// Running a case.

// Runs one case in `dir`, the program started by `launch`; `drive` plays
// the terminal's side and may note trouble.
template <typename Launch, typename Drive>
RunEnd runStarted(const TempDir& dir, Launch launch, Drive drive) {
  try {
    auto session = launch();
    std::string trouble = drive(*session);
    RunEnd end = observe(*session, dir);
    end.trouble = std::move(trouble);
    return end;
  } catch (const std::exception& e) {
    // The harness itself gave up on the terminal: the case still counts.
    RunEnd end;
    end.trouble = std::string("harness: ") + e.what();
    if (dir.exists("TALVO.CFG")) end.file = dir.read("TALVO.CFG");
    return end;
  }
}

// Runs one case in a fresh folder with talvo.exe installed and `stored` as
// "TALVO.CFG".
template <typename Drive>
RunEnd runCase(const std::optional<std::string>& stored, SessionOptions options, Drive drive) {
  TempDir dir;
  installRecordsDouble(dir);
  if (stored) dir.write("TALVO.CFG", *stored);
  return runStarted(
      dir, [&] { return start(dir, std::move(options)); }, drive);
}

// The same, the program started by a shell that runs `commands` first.
template <typename Drive>
RunEnd runLimited(const std::optional<std::string>& stored, const std::string& commands,
                  Drive drive) {
  TempDir dir;
  installRecordsDouble(dir);
  if (stored) dir.write("TALVO.CFG", *stored);
  return runStarted(
      dir, [&] { return startAfter(dir, commands); }, drive);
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
  return (session.modes().c_lflag & (ICANON | ISIG | ECHO)) == 0;
}

// ---------------------------------------------------------------------------
// Fault cases: every call the run makes on "TALVO.CFG" and on talvo.exe
// failing with each errno.

struct FaultCall {
  const char* call;      // as TALVO_FAULT names it
  Stage stage;           // where the file stands when it fails
  bool reachedWithFile;  // false: only a run without "TALVO.CFG" makes it
  bool withoutFileToo;   // also tried without "TALVO.CFG"
};

constexpr FaultCall kFaultCalls[] = {
    {"open", Stage::kBeforeWrite, true, true},
    {"create", Stage::kBeforeWrite, false, true},
    {"pread", Stage::kBeforeWrite, true, true},
    {"pwrite", Stage::kWriting, true, true},
    {"fsync", Stage::kWritten, true, true},
    {"close", Stage::kWritten, true, true},
    // The record is written before talvo.exe is touched: one file start is enough.
    {"open_program", Stage::kWritten, true, false},
    {"pread_program", Stage::kWritten, true, false},
    {"close_program", Stage::kWritten, true, false},
    {"execve", Stage::kWritten, true, false},
};

constexpr const char* kFaultErrors[] = {"EIO", "ENOSPC", "EROFS", "EACCES", "EMFILE"};

struct FaultCase {
  std::string name;
  std::string faults;                 // as TALVO_FAULT takes them
  std::optional<std::string> stored;  // "TALVO.CFG" before the run
  Allowed allowed;
  std::string testName{};  // set by named()
};

std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> cases;
  for (const FaultCall& call : kFaultCalls) {
    for (const char* error : kFaultErrors) {
      for (const bool withFile : {true, false}) {
        if (!withFile && !call.withoutFileToo) continue;
        FaultCase c;
        c.faults = std::string(call.call) + "=" + error;
        c.name = c.faults + (withFile ? ", 30-byte file" : ", no file");
        c.stored = withFile ? std::optional(kStored) : std::nullopt;
        if (withFile && !call.reachedWithFile) {
          c.allowed.handOff = true;
        } else {
          c.allowed.report = true;
          c.allowed.failedAt = call.stage;
        }
        cases.push_back(std::move(c));
      }
    }
  }
  return cases;
}

class FileCallFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileCallFaults, LeaveFileAndTerminalAsAllowed) {
  const FaultCase& c = GetParam();
  const RunEnd end = runCase(c.stored, withFaults(c.faults), [](PtySession& session) {
    // A fault at the start ends the run before the first question.
    if (!waitForEntry(session, kTroopQuestion)) return std::string();
    // The second line end is for the records double, which then ends at once.
    return answer(session, {troop("415"), sameDisk("Y\r")}) ? std::string()
                                                            : std::string("the dialogue stalled");
  });
  expectLeftAsAllowed(Group::kFaults, end, c.allowed, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Reliability, FileCallFaults, ::testing::ValuesIn(named(faultCases())),
                         caseName<FaultCase>);

// ---------------------------------------------------------------------------
// Bad key streams, typed at the troop number question.

struct KeyStream {
  std::string name;
  std::string keys;
  std::string testName{};  // set by named()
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
  struct Reply {
    int row;
    int column;
    const char* keys;
  };
  // The last line end of each final answer is for the records double.
  constexpr Reply kReplies[] = {{4, 15, "7\r"}, {6, 39, "Y\r\r"}, {8, 32, "b\r"}, {9, 34, "C\r\r"}};
  for (int round = 0; round < kFinishRounds && waitingForKeys(session); ++round) {
    const VtermScreen& screen = session.screen();
    std::string keys = "\r";  // an entry stands somewhere else: end it
    for (const Reply& reply : kReplies) {
      if (screen.cursorVisible() && screen.cursorRow() == reply.row &&
          screen.cursorColumn() == reply.column) {
        keys = reply.keys;
      }
    }
    session.send(keys);
  }
}

std::vector<KeyStream> keyStreams() {
  std::vector<KeyStream> streams = corpusStreams();
  for (auto& generated : generatedStreams()) streams.push_back(std::move(generated));
  return streams;
}

// Without the corpus the group would lose its first streams unseen.
TEST(KeyStreamCorpus, HasFiles) {
  EXPECT_FALSE(corpusStreams().empty()) << "no key stream files in " << FUZZ_CORPUS_DIR;
}

class KeyStreams : public ::testing::TestWithParam<KeyStream> {};

TEST_P(KeyStreams, LeaveFileAndTerminalAsAllowed) {
  const KeyStream& stream = GetParam();
  int sent = 0;
  const RunEnd end = runCase(kStored, {}, [&](PtySession& session) {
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
  allowed.report = true;  // a number beyond single precision is error 6
  allowed.signal = sent;
  allowed.anyRecord = true;
  expectLeftAsAllowed(Group::kKeyStreams, end, allowed, kStored);
}

INSTANTIATE_TEST_SUITE_P(Reliability, KeyStreams, ::testing::ValuesIn(named(keyStreams())),
                         caseName<KeyStream>);

// ---------------------------------------------------------------------------
// Signals from outside at points of the dialogue, with a half-typed entry.

struct SignalPoint {
  const char* name;
  std::vector<Answer> answers;  // what leads there
  Answer open;                  // the question then open, and what is typed without Enter
};

struct SignalCase {
  std::string name;
  int signo;
  SignalPoint point;
  std::string testName{};  // set by named()
};

std::vector<SignalCase> signalCases() {
  const SignalPoint points[] = {
      {"at the troop number question", {}, troop("12")},
      {"at the same-disk question", {troop("415")}, sameDisk("Y")},
      {"at the CAMPING question", {troop("415"), sameDisk("N")}, camping("b")},
      {"at the same-disk question asked again",
       {troop("415"), sameDisk("N"), camping("")},
       sameDisk("Y")},
  };
  std::vector<SignalCase> cases;
  for (const SignalPoint& point : points) {
    for (const auto& [signo, signal] : kSentSignals) {
      cases.push_back({std::string(signal) + " " + point.name, signo, point});
    }
  }
  return cases;
}

class SignalsFromOutside : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalsFromOutside, LeaveFileAndTerminalAsAllowed) {
  const SignalCase& c = GetParam();
  const RunEnd end = runCase(kStored, {}, [&](PtySession& session) {
    if (!answer(session, c.point.answers)) return std::string("the dialogue stalled");
    if (!waitForEntry(session, c.point.open.row, c.point.open.entryColumn)) {
      return std::string("the question did not come");
    }
    session.send(c.point.open.text);
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    session.signal(c.signo);
    return std::string();
  });
  Allowed allowed;
  allowed.signal = c.signo;
  expectLeftAsAllowed(Group::kSignals, end, allowed, kStored);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SignalsFromOutside, ::testing::ValuesIn(named(signalCases())),
                         caseName<SignalCase>);

// The same signals during the hand-off, once the record is written and the
// terminal given back: raised inside the program's execve of talvo.exe.

struct HandOffSignalCase {
  std::string name;
  int signo;
  std::string testName{};  // set by named()
};

std::vector<HandOffSignalCase> handOffSignalCases() {
  std::vector<HandOffSignalCase> cases;
  for (const auto& [signo, signal] : kSentSignals) {
    cases.push_back({std::string(signal) + " during the hand-off", signo});
  }
  return cases;
}

class SignalsDuringTheHandOff : public ::testing::TestWithParam<HandOffSignalCase> {};

TEST_P(SignalsDuringTheHandOff, LeaveFileAndTerminalAsAllowed) {
  const HandOffSignalCase& c = GetParam();
  const std::string raised = "execve_program=SIG" + std::to_string(c.signo);
  const RunEnd end = runCase(kStored, withFaults(raised), [](PtySession& session) {
    return answer(session, {troop("415"), sameDisk("Y")}) ? std::string()
                                                          : std::string("the dialogue stalled");
  });
  Allowed allowed;
  allowed.signal = c.signo;
  allowed.failedAt = Stage::kWritten;
  expectLeftAsAllowed(Group::kSignals, end, allowed, kStored);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SignalsDuringTheHandOff,
                         ::testing::ValuesIn(named(handOffSignalCases())),
                         caseName<HandOffSignalCase>);

// ---------------------------------------------------------------------------
// Record files out of the ordinary: a file-size limit below the record, a
// file no permission bit lets anyone write (root too), and anything that
// is not a regular file.

// Whether a row of the screen starts with the report.
bool reportShown(const VtermScreen& screen, int number, int position) {
  const std::string report = reportText(number, position);
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).rfind(report, 0) == 0) return true;
  }
  return false;
}

struct RecordFileCase {
  std::string name;
  std::optional<std::string> stored;  // a regular "TALVO.CFG", when there is one
  std::optional<rlim_t> fileSizeLimit;
  bool readOnly = false;
  std::optional<uid_t> user;       // runs as this user
  std::optional<OddKind> oddFile;  // in place of a regular file
  int error;                       // the report expected
  int position;
  std::string testName{};  // set by named()
};

std::vector<RecordFileCase> recordFileCases() {
  std::vector<RecordFileCase> cases;
  const std::pair<const char*, std::optional<std::string>> files[] = {
      {"30-byte file", kStored}, {"1-byte file", bytes({0x07})}, {"no file", std::nullopt}};
  for (const rlim_t limit : {rlim_t{0}, rlim_t{10}, rlim_t{21}}) {
    for (const auto& [fileName, stored] : files) {
      cases.push_back({"file-size limit " + std::to_string(limit) + ", " + fileName, stored, limit,
                       false, std::nullopt, std::nullopt, 51, 12});
    }
  }
  cases.push_back(
      {"read-only file", kStored, std::nullopt, true, std::nullopt, std::nullopt, 75, 1});
  cases.push_back(
      {"read-only file, uid 65534", kStored, std::nullopt, true, 65534, std::nullopt, 75, 1});
  for (const OddCase& odd : kOddCases) {
    cases.push_back(
        {odd.name, std::nullopt, std::nullopt, false, std::nullopt, odd.kind, odd.error, 1});
  }
  return cases;
}

RunEnd runRecordFileCase(const RecordFileCase& c) {
  TempDir dir;
  installRecordsDouble(dir);
  if (c.stored) dir.write("TALVO.CFG", *c.stored);
  if (c.readOnly) ::chmod(dir.file("TALVO.CFG").c_str(), 0444);
  std::optional<OddFile> odd;
  if (c.oddFile) odd.emplace(dir, *c.oddFile);
  SessionOptions options;
  options.runAsUser = c.user;
  options.runAsGroup = c.user;
  try {
    std::unique_ptr<PtySession> session;
    {
      std::optional<testing_support::ScopedFileSizeLimit> limit;
      if (c.fileSizeLimit) limit.emplace(*c.fileSizeLimit);
      session = start(dir, options);
    }
    std::string trouble;
    if (odd && !odd->trouble().empty()) trouble = "cannot make the file: " + odd->trouble();
    // A record unlike the stored one from its first byte on. The last line
    // end is for the records double, should it run.
    if (c.position > 1 &&
        !answer(*session, {troop("415"), sameDisk("N"), camping("b"), work("C\r")})) {
      trouble = "the dialogue stalled";
    }
    RunEnd end = observe(*session, dir);
    if (trouble.empty() && end.result && !reportShown(session->screen(), c.error, c.position)) {
      trouble = "no \"" + reportText(c.error, c.position) + "\" report";
    }
    end.trouble = trouble;
    if (odd) {
      if (const std::string written = odd->written(); !written.empty()) {
        end.fileTrouble = "it took [" + hex(written) + "]";
      }
    }
    return end;
  } catch (const std::exception& e) {
    RunEnd end;
    end.trouble = std::string("harness: ") + e.what();
    return end;
  }
}

class OddRecordFiles : public ::testing::TestWithParam<RecordFileCase> {};

TEST_P(OddRecordFiles, LeaveFileAndTerminalAsAllowed) {
  const RecordFileCase& c = GetParam();
  if (c.user && ::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  const RunEnd end = runRecordFileCase(c);
  Allowed allowed;
  allowed.report = true;
  allowed.failedAt = Stage::kBeforeWrite;
  expectLeftAsAllowed(Group::kRecordFiles, end, allowed, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Reliability, OddRecordFiles, ::testing::ValuesIn(named(recordFileCases())),
                         caseName<RecordFileCase>);

// ---------------------------------------------------------------------------
// Resource limits at the start, and requests to end while a call waits.

void descriptorLimit(int signo) {
  const RunEnd end = runLimited(kStored, "ulimit -n 5", [&](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    session.send("12");
    if (!waitingForKeys(session)) return std::string("the entry was not taken");
    session.signal(signo);
    return std::string();
  });
  Allowed allowed;
  allowed.signal = signo;
  expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
}

// Too small a stack to start, one the troop number overflows, or enough.
void stackLimit(int kib) {
  int died = SIGSEGV;
  const RunEnd end =
      runLimited(kStored, "ulimit -s " + std::to_string(kib), [&](PtySession& session) {
        if (!reachesTroopQuestion(session)) return std::string();
        session.send("12\r");
        if (!endsWithin(session, 1s)) {
          died = SIGTERM;
          session.signal(SIGTERM);
        }
        return std::string();
      });
  Allowed allowed;
  allowed.signal = died;
  expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
}

// From below where the C library loads to above where the program fits:
// the floor is found by runs of its own, so the scan is one case.
void addressSpaceScan() {
  const std::optional<int> floor = memoryFloorKiB();
  ASSERT_TRUE(floor) << "the program does not start even with 64 MiB of address space";
  for (int kib = *floor - 128; kib <= *floor + 32; kib += 8) {
    const std::string name = "ulimit -v " + std::to_string(kib);
    SCOPED_TRACE(name);
    int sent = 0;
    const RunEnd end = runLimited(kStored, name, [&](PtySession& session) {
      if (reachesTroopQuestion(session)) {
        sent = SIGTERM;
        session.signal(SIGTERM);
      }
      return std::string();
    });
    Allowed allowed;
    allowed.tooBig = true;
    allowed.notLoaded = true;
    allowed.signal = sent;
    expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
  }
}

void terminalStopsReading() {
  const RunEnd end = runCase(kStored, {}, [](PtySession& session) {
    if (!waitForEntry(session, kTroopQuestion)) return std::string("the question did not come");
    if (!blockOutput(session)) return std::string("the output never blocked");
    session.signal(SIGTERM);
    const bool ended = session.waitExit(3s).has_value();
    session.setReading(true);
    return ended ? std::string() : std::string("did not end while the terminal did not read");
  });
  Allowed allowed;
  allowed.signal = SIGTERM;
  expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
}

void leaseHeld() {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kStored);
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
  Allowed allowed;
  allowed.signal = SIGTERM;
  expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
}

// Standard error is a file under the same file-size limit that fails the
// record's write: the line after the report is cut at the limit, and the
// exit status stays the failure's.
void fileSizeLimitOnStandardError() {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kStored);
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
  Allowed allowed;
  allowed.report = true;
  allowed.failedAt = Stage::kWriting;
  expectLeftAsAllowed(Group::kLimits, end, allowed, kStored);
}

struct LimitCase {
  std::string name;
  bool underUlimit;  // the sanitizer runtimes cannot start under these limits
  std::function<void()> run;
  std::string testName{};  // set by named()
};

std::vector<LimitCase> limitCases() {
  std::vector<LimitCase> cases;
  for (const int signo : {SIGTERM, SIGSEGV}) {
    cases.push_back({"ulimit -n 5, " + signalName(signo) + " at the troop number question", true,
                     [signo] { descriptorLimit(signo); }});
  }
  for (int kib = 16; kib <= 28; ++kib) {
    cases.push_back({"ulimit -s " + std::to_string(kib) + ", a troop number", true,
                     [kib] { stackLimit(kib); }});
  }
  cases.push_back({"ulimit -v around the memory floor", true, addressSpaceScan});
  cases.push_back({"the terminal stops reading, SIGTERM", false, terminalStopsReading});
  cases.push_back({"another process's lease on TALVO.CFG, SIGTERM", false, leaseHeld});
  cases.push_back(
      {"file-size limit 10 on standard error and TALVO.CFG", false, fileSizeLimitOnStandardError});
  return cases;
}

class LimitsAndBlockedCalls : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitsAndBlockedCalls, LeaveFileAndTerminalAsAllowed) {
  if (GetParam().underUlimit && kSanitized) {
    GTEST_SKIP() << "the sanitizer runtimes need more descriptors, stack and address space than "
                    "the limits leave";
  }
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Reliability, LimitsAndBlockedCalls,
                         ::testing::ValuesIn(named(limitCases())), caseName<LimitCase>);

// ---------------------------------------------------------------------------
// The terminal's side: an answer to the position query past any window,
// output stopped before a signal, a hang-up.

// A failure at step 1 (a file no write bit allows) asks where the cursor
// is, and gets an answer far past the window: the run still ends at once,
// its report placed, with little written.
void cursorAnswerPastTheWindow(SessionOptions options) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kStored);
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
  Allowed allowed;
  allowed.report = true;
  expectLeftAsAllowed(Group::kTerminalSide, end, allowed, kStored);
}

SessionOptions answering(std::string reply, int rows = 25) {
  SessionOptions options;
  options.cursorReply = std::move(reply);
  options.rows = rows;
  return options;
}

SessionOptions typedAheadSilent(std::string bytes) {
  SessionOptions options;
  options.typedAhead = std::move(bytes);
  options.answerCursorReport = false;
  return options;
}

// Output stopped from the terminal's side while a key's echo waits to be
// written, then a signal: the end is bounded, and the restore arrives once
// the terminal takes output again.
void outputStopped(int signo) {
  const RunEnd end = runCase(kStored, {}, [signo](PtySession& session) {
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
  Allowed allowed;
  allowed.signal = signo;
  expectLeftAsAllowed(Group::kTerminalSide, end, allowed, kStored);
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
      sighupIgnored ? runLimited(kStored, "trap '' HUP", drive) : runCase(kStored, {}, drive);
  Allowed allowed;
  allowed.hungUp = sighupIgnored;
  allowed.signal = sighupIgnored ? 0 : SIGHUP;
  expectLeftAsAllowed(Group::kTerminalSide, end, allowed, kStored);
}

struct TerminalCase {
  std::string name;
  std::function<void()> run;
  std::string testName{};  // set by named()
};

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
  Allowed allowed;
  allowed.handOff = c.error == 0;
  allowed.report = c.error != 0;
  expectLeftAsAllowed(Group::kSharedFile, end, allowed, c.atWrite);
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
  Allowed allowed;
  allowed.handOff = c.end == LockEnd::kLetGoWithinTheWait;
  allowed.report = c.end == LockEnd::kHeldPastTheWait;
  allowed.signal = c.end == LockEnd::kRequestToEnd ? SIGTERM : 0;
  expectLeftAsAllowed(Group::kSharedFile, end, allowed, kOpened);
}

void undoAfterAThirdWriter(const std::optional<std::string>& atStart) {
  TempDir dir;
  installRecordsDouble(dir);
  if (atStart) dir.write("TALVO.CFG", *atStart);
  UndoRuns runs = runUndoAfterAThirdWriter(dir);
  if (!runs.first || !runs.failing) FAIL() << runs.trouble;
  RunEnd failing = observe(*runs.failing, dir);
  failing.trouble = runs.trouble;
  Allowed allowed;
  allowed.report = true;
  allowed.failedAt = Stage::kWriting;
  // What the write replaced: A's record, and the appended bytes after it.
  expectLeftAsAllowed(Group::kSharedFile, failing, allowed,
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
      expectLeftAsAllowed(Group::kSharedFile, end, allowed, kOpened);
    }
  }
}

struct SharedFileCase {
  std::string name;
  std::function<void()> run;
  std::string testName{};  // set by named()
};

std::vector<TerminalCase> terminalCases() {
  std::vector<TerminalCase> cases;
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
                     [options] { cursorAnswerPastTheWindow(options); }});
  }
  for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGSEGV, SIGABRT, SIGXCPU}) {
    cases.push_back({"output stopped, " + signalName(signo), [signo] { outputStopped(signo); }});
  }
  cases.push_back({"the terminal hangs up", [] { hangUp(false); }});
  cases.push_back({"SIGHUP ignored, the terminal hangs up", [] { hangUp(true); }});
  return cases;
}

class TerminalSide : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalSide, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Reliability, TerminalSide, ::testing::ValuesIn(named(terminalCases())),
                         caseName<TerminalCase>);

std::vector<SharedFileCase> sharedFileCases() {
  std::vector<SharedFileCase> cases;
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

class SharedRecordFile : public ::testing::TestWithParam<SharedFileCase> {};

TEST_P(SharedRecordFile, LeaveFileAndTerminalAsAllowed) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Reliability, SharedRecordFile,
                         ::testing::ValuesIn(named(sharedFileCases())), caseName<SharedFileCase>);

}  // namespace
}  // namespace e2e
