#pragma once
// "TALVO.CFG" shared with other processes while a run goes on: the name
// changed under it while a question waits, another process's lock at the
// write, a second run storing at the same moment, a third writer before a
// failing write. The cases and the ways to drive them, for the shared-file
// tests and the reliability suite.

#include <sys/file.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/e2e/e2e_support.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {

// What the run finds at its start: troop 7 with drive paths, and bytes of
// the file's own after the record.
const std::string kOpened = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    " + "TAILTAIL";
// What the answers 415 and Y store.
const std::string kStoredByRun = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
// A file put in its place, with bytes of its own after the record.
const std::string kReplacement = bytes({0x2A, 0x00}) + "R:CAMP    R:WORK    " + "OWN BYTES";

// `record` over `file`: the file's bytes after the record kept.
inline std::string recordOver(const std::string& record, const std::optional<std::string>& file) {
  return file && file->size() > record.size() ? record + file->substr(record.size()) : record;
}

// The bytes as the records double notes them ("cfg=" line): hex, no gaps.
inline std::string handOffHex(std::string_view data) {
  std::string text = hex(data);
  std::erase(text, ' ');
  return text;
}

inline bool isRegularFile(const TempDir& dir, std::string_view name) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(dir.file(name), ignored);
}

// ---------------------------------------------------------------------------
// The name changed while the troop number question waits.

struct NameChange {
  std::string name{};
  // Done to the folder while the question waits, kOpened at "TALVO.CFG"
  // then; false when it could not be done.
  std::function<bool(const TempDir&)> change{};
  // What the name holds when the record is written; nullopt: no regular file.
  std::optional<std::string> atWrite{};
  // Where the file opened at the start is found afterwards, unchanged; empty
  // when nowhere else.
  std::string original{};
  int error = 0;                // 0: stored and talvo.exe started; else the number at step 12
  std::string reason{};         // what the line on standard error says then
  std::string faults{};         // TALVO_FAULT, if any
  bool asUnprivileged = false;  // run as uid 65534 (needs root), the file writable by all
  std::string testName{};       // set by the reliability suite
};

inline bool keepOriginal(const TempDir& dir) {
  return ::link(dir.file("TALVO.CFG").c_str(), dir.file("ORIGINAL.CFG").c_str()) == 0;
}

// A new file made by `make` at "TALVO.NEW", renamed over the name as
// editors save; the original kept under another name.
inline bool putInPlace(const TempDir& dir, const std::function<bool(const std::string&)>& make) {
  return keepOriginal(dir) && make(dir.file("TALVO.NEW")) &&
         ::rename(dir.file("TALVO.NEW").c_str(), dir.file("TALVO.CFG").c_str()) == 0;
}

inline std::vector<NameChange> nameChanges() {
  const auto replacement = [](const TempDir& dir) {
    return putInPlace(dir, [&](const std::string&) {
      dir.write("TALVO.NEW", kReplacement);
      return true;
    });
  };
  const auto readOnly = [](const TempDir& dir) {
    return ::chmod(dir.file("TALVO.CFG").c_str(), 0444) == 0;
  };
  return {
      {.name = "replaced by rename",
       .change = replacement,
       .atWrite = kReplacement,
       .original = "ORIGINAL.CFG"},
      {.name = "renamed away",
       .change =
           [](const TempDir& dir) {
             return ::rename(dir.file("TALVO.CFG").c_str(), dir.file("TALVO.BAK").c_str()) == 0;
           },
       .atWrite = std::nullopt,
       .original = "TALVO.BAK"},
      {.name = "deleted",
       .change =
           [](const TempDir& dir) {
             return keepOriginal(dir) && ::unlink(dir.file("TALVO.CFG").c_str()) == 0;
           },
       .atWrite = std::nullopt,
       .original = "ORIGINAL.CFG"},
      {.name = "made read-only",
       .change = readOnly,
       .atWrite = kOpened,
       .error = 75,
       .reason = "read-only: no write permission bit set"},
      {.name = "made read-only, uid 65534",
       .change = readOnly,
       .atWrite = kOpened,
       .error = 75,
       .reason = "read-only: no write permission bit set",
       .asUnprivileged = true},
      {.name = "replaced by a read-only file",
       .change =
           [](const TempDir& dir) {
             return putInPlace(dir, [&](const std::string& path) {
               dir.write("TALVO.NEW", kReplacement);
               return ::chmod(path.c_str(), 0444) == 0;
             });
           },
       .atWrite = kReplacement,
       .original = "ORIGINAL.CFG",
       .error = 75,
       .reason = "read-only: no write permission bit set"},
      {.name = "replaced by a FIFO",
       .change =
           [](const TempDir& dir) {
             return putInPlace(
                 dir, [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; });
           },
       .atWrite = std::nullopt,
       .original = "ORIGINAL.CFG",
       .error = 75,
       .reason = "not a regular file"},
      {.name = "replaced by a dangling link",
       .change =
           [](const TempDir& dir) {
             return putInPlace(dir, [](const std::string& path) {
               return ::symlink("NOWHERE.CFG", path.c_str()) == 0;
             });
           },
       .atWrite = std::nullopt,
       .original = "ORIGINAL.CFG",
       .error = 53,
       .reason = "No such file or directory"},
      {.name = "its folder removed",
       .change =
           [](const TempDir& dir) {
             std::error_code failed;
             std::filesystem::remove_all(dir.path(), failed);
             return !failed;
           },
       .atWrite = std::nullopt,
       .error = 76,
       .reason = "No such file or directory"},
      // Nothing changed: no second open, which would fail.
      {.name = "unchanged, a second open refused",
       .change = [](const TempDir&) { return true; },
       .atWrite = kOpened,
       .faults = "open=EACCES@2"},
      {.name = "replaced by rename, its open refused",
       .change = replacement,
       .atWrite = kReplacement,
       .original = "ORIGINAL.CFG",
       .error = 75,
       .reason = "Permission denied",
       .faults = "open=EACCES@2"},
  };
}

inline SessionOptions nameChangeOptions(const NameChange& c) {
  SessionOptions options = c.faults.empty() ? SessionOptions{} : withFaults(c.faults);
  if (c.asUnprivileged) {
    options.runAsUser = 65534;
    options.runAsGroup = 65534;
  }
  return options;
}

// Sets the folder up for the case, before the start.
inline void prepareNameChange(const TempDir& dir, const NameChange& c) {
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  if (c.asUnprivileged) ::chmod(dir.file("TALVO.CFG").c_str(), 0666);
}

// Makes the change while the first question waits, then answers 415 and Y
// (the last line end for the records double). Empty, or what went wrong.
inline std::string driveNameChange(PtySession& session, const TempDir& dir, const NameChange& c) {
  if (!waitForEntry(session, kTroopQuestion)) return "the troop number question did not come";
  if (!c.change(dir)) return "the change could not be made: " + std::string(std::strerror(errno));
  return answer(session, {troop("415"), sameDisk("Y\r")}) ? "" : "the dialogue stalled";
}

// ---------------------------------------------------------------------------
// Another process's lock on "TALVO.CFG" when the record is written.

enum class LockKind : std::uint8_t { kFcntlWrite, kFcntlRead, kFlock, kFlockShared };

struct LockKindName {
  const char* name;
  LockKind kind;
};
inline constexpr LockKindName kLockKinds[] = {
    {"fcntl write lock (as lockf takes)", LockKind::kFcntlWrite},
    {"fcntl read lock", LockKind::kFcntlRead},
    {"flock lock", LockKind::kFlock},
    {"shared flock lock", LockKind::kFlockShared},
};

// Holds a lock of one kind on the file from a child process, until it is
// let go (the child ends, and its lock with it).
class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR);
      const int error = fd >= 0 && take(fd, kind) ? 0 : errno;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &error, sizeof error);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    int error = -1;
    if (pid_ > 0 && ::read(ready[0], &error, sizeof error) == sizeof error) {
      held_ = error == 0;
      error_ = error;
    }
    ::close(ready[0]);
  }
  ~LockHolder() { letGo(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  int error() const { return error_; }
  void letGo() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    held_ = false;
  }

 private:
  static bool take(int fd, LockKind kind) {
    struct flock request {};
    request.l_whence = SEEK_SET;  // the whole file
    switch (kind) {
      case LockKind::kFcntlWrite:
      case LockKind::kFcntlRead:
        request.l_type = kind == LockKind::kFcntlWrite ? F_WRLCK : F_RDLCK;
        return ::fcntl(fd, F_SETLK, &request) == 0;
      case LockKind::kFlock:
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case LockKind::kFlockShared:
        return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    }
    return false;
  }

  pid_t pid_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// Whether this process can take both kinds of lock on the file now.
inline bool lockable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  const bool free = ::fcntl(fd, F_OFD_SETLK, &request) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

enum class LockEnd : std::uint8_t {
  kHeldPastTheWait,     // error 51 at step 12, the file as it was
  kLetGoWithinTheWait,  // stored once it is let go
  kRequestToEnd,        // SIGTERM while the run waits: it dies of it at once
};

struct LockCase {
  std::string name;
  LockKind kind;
  LockEnd end;
  std::string testName{};  // set by the reliability suite
};

inline std::vector<LockCase> lockCases() {
  std::vector<LockCase> cases;
  for (const auto& [name, kind] : kLockKinds) {
    const std::string held = "another process's " + std::string(name);
    cases.push_back({held + ", held past the wait", kind, LockEnd::kHeldPastTheWait});
    cases.push_back({held + ", let go within the wait", kind, LockEnd::kLetGoWithinTheWait});
    cases.push_back({held + ", SIGTERM while the run waits", kind, LockEnd::kRequestToEnd});
  }
  return cases;
}

// Answers 415 and Y with the lock held, then ends the case's way. Empty,
// or what went wrong.
inline std::string driveLockCase(PtySession& session, const TempDir& dir, LockHolder& holder,
                                 const LockCase& c) {
  // No line for the records double yet: a key left unread would keep the
  // run from looking idle while it waits for the lock.
  if (!answer(session, {troop("415"), sameDisk("Y")})) return "the dialogue stalled";
  if (c.end == LockEnd::kHeldPastTheWait) return "";
  session.pumpFor(200ms);
  if (session.waitExit(0ms)) return "ended without waiting for the lock";
  if (dir.read("TALVO.CFG") != kOpened) return "written under another process's lock";
  if (c.end == LockEnd::kLetGoWithinTheWait) {
    holder.letGo();
    session.send("\r");
    return "";
  }
  session.signal(SIGTERM);
  return "";
}

// ---------------------------------------------------------------------------
// Two runs, and a third writer.

// Run B starts (under a file-size limit of 10 bytes) on `atStart`; run A
// stores 415 and Y and hands off; a third process appends to the file;
// then B answers 7, N, Q, Z and its write fails. Both sessions, ended.
struct UndoRuns {
  std::unique_ptr<PtySession> first;    // A
  std::unique_ptr<PtySession> failing;  // B
  std::string trouble;
};

inline constexpr std::string_view kAppended = "APPENDED";

inline UndoRuns runUndoAfterAThirdWriter(const TempDir& dir) {
  UndoRuns runs;
  {
    const testing_support::ScopedFileSizeLimit limit(10);
    if (!limit.lowered()) {
      runs.trouble = "cannot lower the file-size limit";
      return runs;
    }
    runs.failing = start(dir);
  }
  if (!waitForEntry(*runs.failing, kTroopQuestion)) {
    runs.trouble = "run B did not ask";
    return runs;
  }
  runs.first = start(dir);
  if (!answer(*runs.first, {troop("415"), sameDisk("Y\r")}) || !runs.first->waitExit()) {
    runs.trouble = "run A did not store";
    return runs;
  }
  {
    std::ofstream out(dir.file("TALVO.CFG"), std::ios::binary | std::ios::app);
    out << kAppended;
  }
  // What A's records double noted is A's; B is judged on its own.
  std::error_code ignored;
  std::filesystem::rename(dir.file("handoff.txt"), dir.file("handoff-a.txt"), ignored);
  if (!answer(*runs.failing, {troop("7"), sameDisk("N"), camping("Q"), work("Z")})) {
    runs.trouble = "run B stalled";
  }
  return runs;
}

// Both runs at their last question, then both answers sent at once.
// Every look at the file meanwhile (under a read lock, as a reader that
// locks sees it) is noted; both sessions, ended.
struct RacingRuns {
  std::unique_ptr<PtySession> a;
  std::unique_ptr<PtySession> b;
  std::vector<std::string> seen;
  std::string trouble;
};

// What the two store: 111 and Y; 222, N, b and C.
const std::string kRecordOfA = bytes({0x6F, 0x00}) + "CAMP      WORK      ";
const std::string kRecordOfB = bytes({0xDE, 0x00}) + "b:CAMP    C:WORK    ";

inline std::optional<std::string> readUnderReadLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock request {};
  request.l_type = F_RDLCK;
  request.l_whence = SEEK_SET;
  std::optional<std::string> content;
  if (::fcntl(fd, F_OFD_SETLK, &request) == 0) {
    content.emplace();
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      content->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

inline RacingRuns runTwoStoringAtOnce(const TempDir& dir) {
  RacingRuns runs;
  runs.a = start(dir);
  runs.b = start(dir);
  if (!answer(*runs.a, {troop("111")}) ||
      !answer(*runs.b, {troop("222"), sameDisk("N"), camping("b")}) ||
      !waitForEntry(*runs.a, kSameDiskQuestion) || !waitForEntry(*runs.b, kWorkQuestion)) {
    runs.trouble = "the dialogues stalled";
    return runs;
  }
  runs.a->send("Y\r\r");
  runs.b->send("C\r\r");
  const auto ended = [](const PtySession& s) { return testing_support::processEnded(s.pid()); };
  for (int i = 0; i < 2000 && !(ended(*runs.a) && ended(*runs.b)); ++i) {
    if (auto now = readUnderReadLock(dir.file("TALVO.CFG"))) runs.seen.push_back(*std::move(now));
    runs.a->pumpFor(1ms);
    runs.b->pumpFor(1ms);
  }
  if (!runs.a->waitExit() || !runs.b->waitExit()) runs.trouble = "the runs did not end";
  return runs;
}

}  // namespace e2e
