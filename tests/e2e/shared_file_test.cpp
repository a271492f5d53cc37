// "TALVO.CFG" shared with other processes, through the real binary: the
// name followed at the write, other processes' locks respected, a failed
// write undoing only what it replaced, two runs storing at once.

#include "tests/e2e/shared_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace e2e {
namespace {

// The line on standard error below the report of row 8 (the answers 415
// and Y) or row 11 (the drive answers).
std::string stepTwelveLine(const std::string& reason, int number) {
  return "talvocfg: TALVO.CFG: " + reason + " (error " + std::to_string(number) + " at step 12)";
}

// The exit status of a run that ended by itself; -1 otherwise.
int exitStatus(PtySession& session) {
  const auto result = session.waitExit();
  return result && result->exited ? result->exitCode : -1;
}

TEST(SharedFile, NameChangedWhileAQuestionWaitsIsFollowedAtTheWrite) {
  for (const NameChange& c : nameChanges()) {
    SCOPED_TRACE(c.name);
    if (c.asUnprivileged && ::geteuid() != 0) {
      std::cout << "[ SKIPPED ROW ] " << c.name << ": changing user needs root" << std::endl;
      continue;
    }
    TempDir dir;
    prepareNameChange(dir, c);
    auto session = start(dir, nameChangeOptions(c));
    ASSERT_EQ(driveNameChange(*session, dir, c), "");
    const auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    if (c.error == 0) {
      EXPECT_EQ(result->exitCode, 0);
      const std::string expected = recordOver(kStoredByRun, c.atWrite);
      ASSERT_TRUE(isRegularFile(dir, "TALVO.CFG"));
      EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(expected));
      EXPECT_EQ(handOffValue(dir, "cfg"), handOffHex(expected)) << "what talvo.exe found";
    } else {
      EXPECT_EQ(result->exitCode, 1);
      EXPECT_EQ(textAt(session->screen(), 8, 1, 25), reportText(c.error, 12));
      // The line wraps onto the next row when it is longer than the window.
      std::string line = trimmedRow(session->screen(), 9);
      if (line.size() == 80) line += trimmedRow(session->screen(), 10);
      EXPECT_EQ(line, stepTwelveLine(c.reason, c.error));
      EXPECT_FALSE(dir.exists("handoff.txt"));
      if (c.atWrite) {
        EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(*c.atWrite));
      } else {
        EXPECT_FALSE(isRegularFile(dir, "TALVO.CFG"));
      }
    }
    if (!c.original.empty()) {
      EXPECT_EQ(hex(dir.read(c.original)), hex(kOpened)) << "the file opened at the start";
    }
    EXPECT_FALSE(dir.exists("NOWHERE.CFG")) << "created at a dangling link's target";
  }
}

TEST(SharedFile, AnotherProcesssLockIsWaitedForAtTheWrite) {
  for (const LockCase& c : lockCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", kOpened);
    LockHolder holder(dir.file("TALVO.CFG"), c.kind);
    ASSERT_TRUE(holder.held()) << std::strerror(holder.error());
    auto session = start(dir);
    ASSERT_EQ(driveLockCase(*session, dir, holder, c), "");
    const auto result = session->waitExit();
    ASSERT_TRUE(result);
    const VtermScreen& screen = session->screen();
    switch (c.end) {
      case LockEnd::kHeldPastTheWait:
        ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
        EXPECT_EQ(result->exitCode, 1);
        EXPECT_EQ(textAt(screen, 8, 1, 25), reportText(51, 12));
        EXPECT_EQ(trimmedRow(screen, 9), stepTwelveLine("another process holds a lock on it", 51));
        EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kOpened));
        EXPECT_FALSE(dir.exists("handoff.txt"));
        EXPECT_TRUE(screen.cursorVisible());
        break;
      case LockEnd::kLetGoWithinTheWait:
        ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
        EXPECT_EQ(result->exitCode, 0);
        EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(recordOver(kStoredByRun, kOpened)));
        EXPECT_EQ(handOffValue(dir, "cfg"), handOffHex(recordOver(kStoredByRun, kOpened)));
        break;
      case LockEnd::kRequestToEnd:
        // Cut short: no report, as the wait never ran out.
        ASSERT_FALSE(result->exited);
        EXPECT_EQ(result->termSignal, SIGTERM);
        EXPECT_EQ(trimmedRow(screen, 8), "");
        EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kOpened));
        EXPECT_TRUE(screen.cursorVisible());
        break;
    }
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
  }
}

// The lock of the file system's kinds, as the fault library makes them: a
// file system that keeps none, or only one, or both as one lock (where the
// run's own lock of one kind refuses its other), or fails the call.
TEST(SharedFile, LockingAdaptsToWhatTheFileSystemKeeps) {
  struct Case {
    const char* name;
    const char* faults;
    std::optional<LockKind> otherHolder;
    int error;  // 0: stored
  };
  const Case cases[] = {
      {"no lock of either kind", "lock=ENOLCK,flock=ENOLCK", std::nullopt, 0},
      {"no fcntl kind", "lock=EINVAL", std::nullopt, 0},
      {"no flock kind", "flock=EOPNOTSUPP", std::nullopt, 0},
      {"both kinds one lock", "locks=one", std::nullopt, 0},
      {"both kinds one lock, another's flock lock held", "locks=one", LockKind::kFlock, 51},
      {"both kinds one lock, another's fcntl lock held", "locks=one", LockKind::kFcntlWrite, 51},
      {"the lock call failing", "lock=EIO", std::nullopt, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", kOpened);
    std::optional<LockHolder> holder;
    if (c.otherHolder) {
      holder.emplace(dir.file("TALVO.CFG"), *c.otherHolder);
      ASSERT_TRUE(holder->held()) << std::strerror(holder->error());
    }
    auto session = start(dir, withFaults(c.faults));
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y\r")}));
    const auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    if (c.error == 0) {
      EXPECT_EQ(result->exitCode, 0);
      EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(recordOver(kStoredByRun, kOpened)));
    } else {
      EXPECT_EQ(result->exitCode, 1);
      EXPECT_EQ(textAt(session->screen(), 8, 1, 25), reportText(c.error, 12));
      EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kOpened));
    }
  }
}

TEST(SharedFile, TheLockIsLetGoBeforeTalvoExeStarts) {
  TempDir dir;
  installRecordsDouble(dir);
  dir.write("TALVO.CFG", kOpened);
  auto session = start(dir);
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  // The records double waits for a line: it runs in the process now.
  ASSERT_TRUE(session->waitForText(7, "RECORDS DOUBLE RAN"));
  EXPECT_TRUE(lockable(dir.file("TALVO.CFG")));
  session->send("\r");
  const auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
}

// Run B read one thing at its start, run A stored since, and a third
// process appended: B's failing write puts back what it replaced, all of
// it, and cuts nothing off.
TEST(SharedFile, AFailedWritePutsBackWhatItReplacedNotWhatTheRunFoundAtItsStart) {
  struct Case {
    const char* name;
    std::optional<std::string> atStart;
  };
  const Case cases[] = {{"no file when B started", std::nullopt},
                        {"another record when B started", kOpened}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    if (c.atStart) dir.write("TALVO.CFG", *c.atStart);
    UndoRuns runs = runUndoAfterAThirdWriter(dir);
    ASSERT_EQ(runs.trouble, "");
    EXPECT_EQ(exitStatus(*runs.first), 0);
    const auto result = runs.failing->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(textAt(runs.failing->screen(), 11, 1, 25), reportText(51, 12));
    EXPECT_EQ(trimmedRow(runs.failing->screen(), 12), stepTwelveLine("File too large", 51));
    EXPECT_EQ(hex(dir.read("TALVO.CFG")),
              hex(recordOver(kStoredByRun, c.atStart) + std::string(kAppended)));
  }
}

TEST(SharedFile, TwoRunsStoringAtOnceLeaveOneWholeRecordAndTheTail) {
  const std::string byA = recordOver(kRecordOfA, kOpened);
  const std::string byB = recordOver(kRecordOfB, kOpened);
  int wonByA = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", kOpened);
    RacingRuns runs = runTwoStoringAtOnce(dir);
    ASSERT_EQ(runs.trouble, "");
    EXPECT_EQ(exitStatus(*runs.a), 0);
    EXPECT_EQ(exitStatus(*runs.b), 0);
    for (const std::string& seen : runs.seen) {
      ASSERT_TRUE(seen == kOpened || seen == byA || seen == byB) << "seen [" << hex(seen) << "]";
    }
    const std::string last = dir.read("TALVO.CFG");
    EXPECT_TRUE(last == byA || last == byB) << "holds [" << hex(last) << "]";
    wonByA += last == byA ? 1 : 0;
  }
  std::cout << "two runs at once: the last record was A's in " << wonByA << " of 20 rounds"
            << std::endl;
}

}  // namespace
}  // namespace e2e
