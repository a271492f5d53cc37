// The real binary under failing file calls, bad key streams and signals from
// outside, counted: whatever happens, "TALVO.CFG" holds only what the
// failure let through, and the terminal gets its modes back.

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
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/odd_files.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {
namespace {

// An earlier record of troop 7 with drive paths, and 8 bytes after it.
const std::string kStored = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    " + "TAILTAIL";
// What the answers 415 and Y store.
const std::string kNewRecord = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
constexpr std::size_t kRecordLength = 22;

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
// Running a case and judging how it ended.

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
};

RunEnd observe(PtySession& session, const TempDir& dir) {
  RunEnd end;
  end.result = session.waitExit();
  end.modes = session.modes();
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
  const bool failed = r.exited ? r.exitCode == 1 && allowed.report
                               : allowed.signal != 0 && r.termSignal == allowed.signal;
  if (failed) {
    if (r.exited && !end.reportShown) return "exit 1 without an \"Error \" report line";
    if (end.handedOff) return "talvo.exe ran, yet the run failed";
    return end.cursorVisible ? "" : "the cursor was left hidden";
  }
  return r.exited ? "exit " + std::to_string(r.exitCode) : "killed by " + signalName(r.termSignal);
}

enum class Group { kFaults, kKeyStreams, kSignals, kRecordFiles, kLimits };

// The counts of the cases tried and of the ones that went wrong, by name.
class Tally {
 public:
  void judge(Group group, const std::string& name, const RunEnd& end, const Allowed& allowed,
             const std::optional<std::string>& stored) {
    ++tried_[index(group)];
    const Stage stage = end.handedOff ? Stage::kWritten : allowed.failedAt;
    if (!end.fileTrouble.empty()) {
      fileLost_.push_back(name + ": " + end.fileTrouble);
    } else if (!fileAllowed(stage, allowed.anyRecord, end.file, stored)) {
      fileLost_.push_back(name + ": holds " + describeFile(end.file) + ", was " +
                          describeFile(stored));
    }
    if (!sameModes(end.modes, freshModes())) {
      const bool raw = (end.modes.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO);
      terminalLeft_.push_back(name + (raw ? ": left in raw mode" : ": modes changed"));
    }
    if (const std::string problem = endProblem(end, allowed); !problem.empty()) {
      endedWrongly_.push_back(name + ": " + problem);
    }
  }

  int tried(Group group) const { return tried_[index(group)]; }
  std::size_t fileLost() const { return fileLost_.size(); }
  std::size_t terminalLeft() const { return terminalLeft_.size(); }
  std::size_t endedWrongly() const { return endedWrongly_.size(); }

  std::string summary() const {
    return "reliability: " + std::to_string(tried(Group::kFaults)) + " fault cases, " +
           std::to_string(tried(Group::kKeyStreams)) + " key streams, " +
           std::to_string(tried(Group::kSignals)) + " signal cases, " +
           std::to_string(tried(Group::kRecordFiles)) + " record-file cases, " +
           std::to_string(tried(Group::kLimits)) + " limit and blocked-call cases tried; " +
           std::to_string(fileLost()) + " lost or corrupted TALVO.CFG; " +
           std::to_string(terminalLeft()) + " left the terminal in raw mode; " +
           std::to_string(endedWrongly()) + " crashed or ended otherwise than allowed";
  }

  static std::string listed(const std::vector<std::string>& cases) {
    std::string text;
    for (const auto& c : cases) text += "\n  " + c;
    return text;
  }
  const std::vector<std::string>& fileLostCases() const { return fileLost_; }
  const std::vector<std::string>& terminalLeftCases() const { return terminalLeft_; }
  const std::vector<std::string>& endedWronglyCases() const { return endedWrongly_; }

 private:
  static std::size_t index(Group group) { return static_cast<std::size_t>(group); }
  std::array<int, 5> tried_{};
  std::vector<std::string> fileLost_;
  std::vector<std::string> terminalLeft_;
  std::vector<std::string> endedWrongly_;
};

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

void runFaultCases(Tally& tally) {
  for (const FaultCall& call : kFaultCalls) {
    for (const char* error : kFaultErrors) {
      for (const bool withFile : {true, false}) {
        if (!withFile && !call.withoutFileToo) continue;
        const std::string faults = std::string(call.call) + "=" + error;
        const std::string name = faults + (withFile ? ", 30-byte file" : ", no file");
        SCOPED_TRACE(name);
        const std::optional<std::string> stored = withFile ? std::optional(kStored) : std::nullopt;
        const RunEnd end = runCase(stored, withFaults(faults), [](PtySession& session) {
          // A fault at the start ends the run before the first question.
          if (!waitForEntry(session, 4, 15)) return std::string();
          // The second line end is for the records double, which then ends at once.
          return answer(session, {troop("415"), sameDisk("Y\r")})
                     ? std::string()
                     : std::string("the dialogue stalled");
        });
        Allowed allowed;
        if (withFile && !call.reachedWithFile) {
          allowed.handOff = true;
        } else {
          allowed.report = true;
          allowed.failedAt = call.stage;
        }
        tally.judge(Group::kFaults, name, end, allowed, stored);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bad key streams, typed at the troop number question.

struct KeyStream {
  std::string name;
  std::string keys;
};

std::vector<KeyStream> corpusStreams() {
  std::vector<KeyStream> streams;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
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

void runKeyStreams(Tally& tally) {
  std::vector<KeyStream> streams = corpusStreams();
  EXPECT_FALSE(streams.empty()) << "no key stream files in " << FUZZ_CORPUS_DIR;
  for (auto& generated : generatedStreams()) streams.push_back(std::move(generated));
  for (const KeyStream& stream : streams) {
    SCOPED_TRACE(stream.name);
    int sent = 0;
    const RunEnd end = runCase(kStored, {}, [&](PtySession& session) {
      if (!waitForEntry(session, 4, 15)) return std::string("no troop number question");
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
    tally.judge(Group::kKeyStreams, stream.name, end, allowed, kStored);
  }
}

// ---------------------------------------------------------------------------
// Signals from outside at points of the dialogue, with a half-typed entry.

struct SignalPoint {
  const char* name;
  std::vector<Answer> answers;  // what leads there
  Answer open;                  // the question then open, and what is typed without Enter
};

void runSignalCases(Tally& tally) {
  const SignalPoint points[] = {
      {"at the troop number question", {}, troop("12")},
      {"at the same-disk question", {troop("415")}, sameDisk("Y")},
      {"at the CAMPING question", {troop("415"), sameDisk("N")}, camping("b")},
      {"at the same-disk question asked again",
       {troop("415"), sameDisk("N"), camping("")},
       sameDisk("Y")},
  };
  for (const SignalPoint& point : points) {
    for (const auto& [signo, signal] : kSentSignals) {
      const std::string name = std::string(signal) + " " + point.name;
      SCOPED_TRACE(name);
      const RunEnd end = runCase(kStored, {}, [&](PtySession& session) {
        if (!answer(session, point.answers)) return std::string("the dialogue stalled");
        if (!waitForEntry(session, point.open.row, point.open.entryColumn)) {
          return std::string("the question did not come");
        }
        session.send(point.open.text);
        if (!waitingForKeys(session)) return std::string("the entry was not taken");
        session.signal(signo);
        return std::string();
      });
      Allowed allowed;
      allowed.signal = signo;
      tally.judge(Group::kSignals, name, end, allowed, kStored);
    }
  }
}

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
  if (::geteuid() == 0) {
    cases.push_back(
        {"read-only file, uid 65534", kStored, std::nullopt, true, 65534, std::nullopt, 75, 1});
  }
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

void runRecordFileCases(Tally& tally) {
  for (const RecordFileCase& c : recordFileCases()) {
    SCOPED_TRACE(c.name);
    const RunEnd end = runRecordFileCase(c);
    Allowed allowed;
    allowed.report = true;
    allowed.failedAt = Stage::kBeforeWrite;
    tally.judge(Group::kRecordFiles, c.name, end, allowed, c.stored);
  }
}

// Resource limits at the start, and requests to end while a call waits.

void runLimitCases(Tally& tally) {
#ifdef TALVO_SANITIZED
  std::cout << "reliability: the ulimit cases are left out: the sanitizer runtimes need more "
               "descriptors, stack and address space than the limits leave"
            << std::endl;
#else
  for (const int signo : {SIGTERM, SIGSEGV}) {
    const std::string name = "ulimit -n 5, " + signalName(signo) + " at the troop number question";
    SCOPED_TRACE(name);
    const RunEnd end = runLimited(kStored, "ulimit -n 5", [&](PtySession& session) {
      if (!waitForEntry(session, 4, 15)) return std::string("the question did not come");
      session.send("12");
      if (!waitingForKeys(session)) return std::string("the entry was not taken");
      session.signal(signo);
      return std::string();
    });
    Allowed allowed;
    allowed.signal = signo;
    tally.judge(Group::kLimits, name, end, allowed, kStored);
  }

  // Too small a stack to start, one the troop number overflows, or enough.
  for (int kib = 16; kib <= 28; ++kib) {
    const std::string name = "ulimit -s " + std::to_string(kib) + ", a troop number";
    SCOPED_TRACE(name);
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
    tally.judge(Group::kLimits, name, end, allowed, kStored);
  }

  // From below where the C library loads to above where the program fits.
  if (const std::optional<int> floor = memoryFloorKiB()) {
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
      tally.judge(Group::kLimits, name, end, allowed, kStored);
    }
  } else {
    ADD_FAILURE() << "the program does not start even with 64 MiB of address space";
  }
#endif

  {
    const std::string name = "the terminal stops reading, SIGTERM";
    SCOPED_TRACE(name);
    const RunEnd end = runCase(kStored, {}, [](PtySession& session) {
      if (!waitForEntry(session, 4, 15)) return std::string("the question did not come");
      if (!blockOutput(session)) return std::string("the output never blocked");
      session.signal(SIGTERM);
      const bool ended = session.waitExit(3s).has_value();
      session.setReading(true);
      return ended ? std::string() : std::string("did not end while the terminal did not read");
    });
    Allowed allowed;
    allowed.signal = SIGTERM;
    tally.judge(Group::kLimits, name, end, allowed, kStored);
  }

  {
    const std::string name = "another process's lease on TALVO.CFG, SIGTERM";
    SCOPED_TRACE(name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", kStored);
    const LeaseHolder lease(dir.file("TALVO.CFG"));
    if (lease.held()) {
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
      tally.judge(Group::kLimits, name, end, allowed, kStored);
    } else {
      std::cout << "reliability: the lease case is left out: no lease here ("
                << std::strerror(lease.error()) << ")" << std::endl;
    }
  }
}

TEST(Reliability, FaultsBadKeysAndSignalsNeverLoseTheFileOrTheTerminal) {
  Tally tally;
  runFaultCases(tally);
  runKeyStreams(tally);
  runSignalCases(tally);
  runRecordFileCases(tally);
  runLimitCases(tally);

  std::cout << tally.summary() << std::endl;
  RecordProperty("fault_cases", tally.tried(Group::kFaults));
  RecordProperty("key_streams", tally.tried(Group::kKeyStreams));
  RecordProperty("signal_cases", tally.tried(Group::kSignals));
  RecordProperty("record_file_cases", tally.tried(Group::kRecordFiles));
  RecordProperty("limit_cases", tally.tried(Group::kLimits));
  RecordProperty("lost_or_corrupted", static_cast<int>(tally.fileLost()));
  RecordProperty("left_raw", static_cast<int>(tally.terminalLeft()));
  RecordProperty("ended_otherwise", static_cast<int>(tally.endedWrongly()));

  EXPECT_EQ(tally.fileLost(), 0u) << "TALVO.CFG lost or corrupted:"
                                  << Tally::listed(tally.fileLostCases());
  EXPECT_EQ(tally.terminalLeft(), 0u)
      << "terminal not given back:" << Tally::listed(tally.terminalLeftCases());
  EXPECT_EQ(tally.endedWrongly(), 0u)
      << "runs that ended otherwise than allowed:" << Tally::listed(tally.endedWronglyCases());
}

}  // namespace
}  // namespace e2e
