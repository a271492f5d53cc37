// "TALVO.CFG" through the real binary: the title shows what is stored, any
// bytes are a valid record, and every file fault ends in its number with the
// file holding only what the failing call let through.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/odd_files.hpp"
#include "tests/support/file_size_limit.hpp"

namespace e2e {
namespace {

struct TitleCase {
  const char* name;
  std::optional<std::string> stored;  // nullopt: no file at all
  std::string title;                  // row 1 from column 26
};

TEST(RecordFileEndToEnd, TitleLineShowsTheStoredTroopNumber) {
  const TitleCase cases[] = {
      {"no file", std::nullopt, "TROOP 0 TALVO RECORDS CONFIGURATION"},
      {"empty file", std::string(), "TROOP 0 TALVO RECORDS CONFIGURATION"},
      {"7 in one byte", bytes({0x07}), "TROOP 7 TALVO RECORDS CONFIGURATION"},
      {"123", bytes({0x7B, 0x00}), "TROOP 123 TALVO RECORDS CONFIGURATION"},
      {"-5", bytes({0xFB, 0xFF}), "TROOP-5 TALVO RECORDS CONFIGURATION"},
      {"FF FF", bytes({0xFF, 0xFF}), "TROOP-1 TALVO RECORDS CONFIGURATION"},
      {"32767", bytes({0xFF, 0x7F}), "TROOP 32767 TALVO RECORDS CONFIGURATION"},
      {"-32768", bytes({0x00, 0x80}), "TROOP-32768 TALVO RECORDS CONFIGURATION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.stored) dir.write("TALVO.CFG", *c.stored);
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    const auto& screen = session->screen();
    EXPECT_EQ(textAt(screen, 1, 1, 25), std::string(25, ' '));
    EXPECT_EQ(textAt(screen, 1, 26, c.title.size()), c.title);
    for (int column = 1; column < 26 + static_cast<int>(c.title.size()); ++column) {
      ASSERT_EQ(screen.cell(1, column).foreground, kAnsiGreen) << "column " << column;
      ASSERT_EQ(screen.cell(1, column).background, kAnsiBlack) << "column " << column;
    }
    // Past the title, row 1 is as the clear left it.
    EXPECT_EQ(screen.cell(1, 26 + static_cast<int>(c.title.size())).foreground, kAnsiLightGrey);
    // Created empty when it was not there; nothing written yet.
    EXPECT_EQ(dir.read("TALVO.CFG"), c.stored.value_or(""));
  }
}

TEST(RecordFileEndToEnd, WholeRunKeepsTheBytesAfterTheRecordAndGrowsShortFiles) {
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;
  };
  const std::string record = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
  const Case cases[] = {
      {"1 byte", bytes({0x07}), record},
      {"22 bytes", std::string(22, 'z'), record},
      {"30 bytes", std::string(22, 'z') + "TAILTAIL", record + "TAILTAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", c.stored);
    auto session = start(dir);
    ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.expected));
  }
}

struct FaultCase {
  std::string faults;
  int error;
  int position;
  bool recordWritten;  // whether the new record reached the file
};

// Every file call on the record, failing with each of the usual errors,
// and the number each gives.
std::vector<FaultCase> fileFaultCases() {
  struct Call {
    const char* name;
    int position;
    bool afterTheWrite;
  };
  struct Failure {
    const char* errnoName;
    int error;
  };
  const Call calls[] = {{"open", 1, false},
                        {"pread", 1, false},
                        {"pwrite", 12, false},
                        {"fsync", 12, true},
                        {"close", 12, true}};
  const Failure failures[] = {{"EIO", 72}, {"ENOSPC", 51}, {"EROFS", 70}, {"EMFILE", 67}};
  std::vector<FaultCase> cases;
  for (const auto& call : calls) {
    for (const auto& failure : failures) {
      cases.push_back({std::string(call.name) + "=" + failure.errnoName, failure.error,
                       call.position, call.afterTheWrite});
    }
  }
  cases.push_back({"open=EACCES", 75, 1, false});
  cases.push_back({"pwrite=zero", 51, 12, false});  // a write that makes no progress
  return cases;
}

TEST(RecordFileEndToEnd, FileFaultsEndInTheirNumberAndKeepTheFile) {
  const std::vector<FaultCase> cases = fileFaultCases();
  const std::string stored = bytes({0x07, 0x00}) + std::string(20, 'o') + "TAIL";
  const std::string written = bytes({0x9F, 0x01}) + "CAMP      WORK      TAIL";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    TempDir dir;
    installRecordsDouble(dir);
    dir.write("TALVO.CFG", stored);
    auto session = start(dir, withFaults(c.faults));
    if (c.position > 1) {
      ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
    }
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    const auto& screen = session->screen();
    // Before the clear the report goes below the start cursor (row 1);
    // after the dialogue, below the last answer (row 7).
    const int reportRow = c.position == 1 ? 2 : 8;
    const std::string expected = reportText(c.error, c.position);
    EXPECT_EQ(textAt(screen, reportRow, 1, expected.size()), expected);
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.recordWritten ? written : stored));
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

TEST(RecordFileEndToEnd, PartialWritesAreContinuedUntilTheRecordIsWhole) {
  TempDir dir;
  installRecordsDouble(dir);
  auto session = start(dir, withFaults("pwrite=short"));
  ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("Y")}));
  auto result = session->waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(bytes({0x9F, 0x01}) + "CAMP      WORK      "));
}

TEST(RecordFileEndToEnd, NoFreeDescriptorIsError67) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to report";
#endif
  TempDir dir;
  SessionOptions options;
  options.workDir = dir.path();
  // Descriptors 0 to 2 and the terminal: none is left for the file.
  options.arguments = {"-c", "ulimit -n 4 && exec \"$0\"", kProgram};
  PtySession session("/bin/sh", options);
  auto result = session.waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(textAt(session.screen(), 2, 1, 24), reportText(67, 1));
  EXPECT_FALSE(dir.exists("TALVO.CFG"));
}

TEST(RecordFileEndToEnd, RemovedCurrentFolderIsPathNotFoundAndNothingIsCreated) {
  TempDir dir;
  const std::string folder = dir.file("gone");
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$0\"", kProgram, folder};
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  PtySession session("/bin/sh", options);
  auto result = session.waitExit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 1);
  EXPECT_EQ(textAt(session.screen(), 2, 1, 24), reportText(76, 1));
}

TEST(RecordFileEndToEnd, ReadOnlyFileIsError75BeforeTheScreenIsTouched) {
  struct User {
    const char* name;
    std::optional<uid_t> uid;
  };
  // Root, whose open no permission bit stops, as well as an ordinary user.
  std::vector<User> users{{"as this user", std::nullopt}};
  if (::geteuid() == 0) users.push_back({"as uid 65534", 65534});
  for (const User& user : users) {
    SCOPED_TRACE(user.name);
    TempDir dir;
    const std::string stored = bytes({0x2A, 0x00});
    dir.write("TALVO.CFG", stored);
    ASSERT_EQ(::chmod(dir.file("TALVO.CFG").c_str(), 0444), 0);
    SessionOptions options;
    options.preamble = "$ talvocfg\r\n";
    if (user.uid) {
      options.runAsUser = *user.uid;
      options.runAsGroup = *user.uid;
    }
    auto session = start(dir, options);
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(trimmedRow(session->screen(), 1), "$ talvocfg");
    EXPECT_EQ(textAt(session->screen(), 3, 1, 24), reportText(75, 1));
    EXPECT_EQ(dir.read("TALVO.CFG"), stored);
  }
}

// Anything but a regular file at "TALVO.CFG" (links to one are followed)
// ends the run at step 1 without waiting, and nothing reaches it.
TEST(RecordFileEndToEnd, OddFilesEndTheRunAtStep1WithNothingWritten) {
  for (const OddCase& c : kOddCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    const OddFile odd(dir, c.kind);
    if (!odd.trouble().empty()) {
      if (::geteuid() == 0) {
        ADD_FAILURE() << "cannot make it: " << odd.trouble();
      } else {
        std::cout << "[ SKIPPED ROW ] " << c.name << ": " << odd.trouble()
                  << " (making it needs root)" << std::endl;
      }
      continue;
    }
    auto session = start(dir);
    auto result = session->waitExit();
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(textAt(session->screen(), 2, 1, 24), reportText(c.error, 1));
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_EQ(hex(odd.written()), "");
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

// A file-size limit below the record's 22 bytes: the write fails as a
// write, not by the signal, the bytes it got through are put back, and the
// report comes with the terminal given back.
TEST(RecordFileEndToEnd, FileSizeLimitFailsTheWriteAtStep12AndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // nullopt: the run creates it
    rlim_t limit;
  };
  const std::string thirty = bytes({0x9F, 0x01}) + "C:CAMP    C:WORK    TAILTAIL";
  const Case cases[] = {
      {"30 bytes, limit 10", thirty, 10},      {"30 bytes, limit 0", thirty, 0},
      {"30 bytes, limit 21", thirty, 21},      {"1 byte, limit 10", bytes({0x07}), 10},
      {"no file, limit 10", std::nullopt, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    if (c.stored) dir.write("TALVO.CFG", *c.stored);
    std::unique_ptr<PtySession> session;
    {
      const testing_support::ScopedFileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.lowered());
      session = start(dir);
    }
    ASSERT_TRUE(answer(*session, {troop("7"), sameDisk("N"), camping("Q"), work("Z")}));
    auto result = session->waitExit();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_EQ(result->exitCode, 1);
    // Below the last answer, on row 9.
    EXPECT_EQ(textAt(session->screen(), 11, 1, 25), reportText(51, 12));
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    ASSERT_TRUE(dir.exists("TALVO.CFG"));
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(c.stored.value_or("")));
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

// Root setting up a member's records in the member's folder (uid 65534's
// here): a link of the member's, symbolic or hard, to a file of root's is
// refused at the step that finds it, before the questions or after them,
// and the file it leads to is left alone; the member's own file, and one
// root made there, are written. In one's own folder a link to a file one
// may write works as ever.
TEST(RecordFileEndToEnd, InAnotherUsersFolderOnlyTheirFileOrOneOfOursIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run in a folder of another user";
  constexpr uid_t kMember = 65534;
  constexpr const char* kRootsFile = "root:x:0:0:root:/root:/bin/sh\n";
  // The worked example with the answer Y: 415, "CAMP" and "WORK".
  const std::string record = bytes({0x9F, 0x01}) + "CAMP      WORK      ";
  struct Paths {
    const TempDir& folder;  // the member's
    std::string rootsFile;  // root's, 0644 (0666 where the member runs)
    std::string membersFile;
  };
  const auto symbolicLinkOfTheMember = [](const Paths& p, const std::string& to) {
    const std::string link = p.folder.file("TALVO.CFG");
    return ::symlink(to.c_str(), link.c_str()) == 0 &&
           ::lchown(link.c_str(), kMember, kMember) == 0;
  };
  struct Case {
    const char* name;
    std::function<bool(const Paths&)> before;  // false: could not be set up
    std::function<bool(const Paths&)> atTheSameDiskQuestion;
    bool asTheMember;
    int refusedAtStep;  // 0: written
    bool intoRootsFile;
  };
  const Case cases[] = {
      {"their symbolic link to root's file",
       [&](const Paths& p) { return symbolicLinkOfTheMember(p, p.rootsFile); }, nullptr, false, 1,
       false},
      {"a hard link to root's file",
       [](const Paths& p) {
         return ::link(p.rootsFile.c_str(), p.folder.file("TALVO.CFG").c_str()) == 0;
       },
       nullptr, false, 1, false},
      {"their symbolic link to root's file, planted while the questions wait", nullptr,
       [&](const Paths& p) {
         return ::unlink(p.folder.file("TALVO.CFG").c_str()) == 0 &&
                symbolicLinkOfTheMember(p, p.rootsFile);
       },
       false, 12, false},
      {"a hard link to root's file, planted while the questions wait", nullptr,
       [](const Paths& p) {
         const std::string name = p.folder.file("TALVO.CFG");
         return ::unlink(name.c_str()) == 0 && ::link(p.rootsFile.c_str(), name.c_str()) == 0;
       },
       false, 12, false},
      {"their own file",
       [](const Paths& p) {
         p.folder.write("TALVO.CFG", "");
         return ::chown(p.folder.file("TALVO.CFG").c_str(), kMember, kMember) == 0;
       },
       nullptr, false, 0, false},
      {"their symbolic link to a file of theirs",
       [&](const Paths& p) { return symbolicLinkOfTheMember(p, p.membersFile); }, nullptr, false, 0,
       false},
      {"root's file there, of one link",
       [](const Paths& p) {
         p.folder.write("TALVO.CFG", "");
         return true;
       },
       nullptr, false, 0, false},
      {"none: root creates it", nullptr, nullptr, false, 0, false},
      {"the member in their own folder, their link to root's file they may write",
       [&](const Paths& p) {
         return ::chmod(p.rootsFile.c_str(), 0666) == 0 && symbolicLinkOfTheMember(p, p.rootsFile);
       },
       nullptr, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    TempDir roots;
    installRecordsDouble(folder);
    ASSERT_EQ(::chown(folder.path().c_str(), kMember, kMember), 0);
    roots.write("passwd", kRootsFile);
    ASSERT_EQ(::chmod(roots.file("passwd").c_str(), 0644), 0);
    TempDir members;
    members.write("records", "");
    ASSERT_EQ(::chown(members.file("records").c_str(), kMember, kMember), 0);
    const Paths paths{folder, roots.file("passwd"), members.file("records")};
    if (c.before) {
      ASSERT_TRUE(c.before(paths)) << std::strerror(errno);
    }

    SessionOptions options;
    if (c.asTheMember) {
      options.runAsUser = kMember;
      options.runAsGroup = kMember;
    }
    auto session = start(folder, options);
    if (c.refusedAtStep != 1) {
      ASSERT_TRUE(answer(*session, {troop("415")}));
      ASSERT_TRUE(waitForEntry(*session, kSameDiskQuestion));
      if (c.atTheSameDiskQuestion) {
        ASSERT_TRUE(c.atTheSameDiskQuestion(paths)) << std::strerror(errno);
      }
      session->send("Y\r");
    }
    const auto result = session->waitExit();
    ASSERT_TRUE(result) << "did not end";
    ASSERT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    if (c.refusedAtStep != 0) {
      EXPECT_EQ(result->exitCode, 1);
      // Below the start cursor, or below the same-disk answer.
      const int reportRow = c.refusedAtStep == 1 ? 2 : 8;
      EXPECT_EQ(textAt(session->screen(), reportRow, 1, 24),
                reportText(75, c.refusedAtStep).substr(0, 24));
      // Longer than a row: it runs on into the next.
      EXPECT_EQ(textAt(session->screen(), reportRow + 1, 1, 80) +
                    trimmedRow(session->screen(), reportRow + 2),
                "talvocfg: TALVO.CFG: a link or a file of another user in that user's folder "
                "(error 75 at step " +
                    std::to_string(c.refusedAtStep) + ")");
      EXPECT_FALSE(folder.exists("handoff.txt"));
    } else {
      EXPECT_EQ(result->exitCode, 0);
      EXPECT_EQ(folder.read("handoff.txt").empty(), false);
    }
    const std::string rootsAfter =
        c.intoRootsFile ? record + std::string(kRootsFile).substr(record.size()) : kRootsFile;
    EXPECT_EQ(roots.read("passwd"), rootsAfter);
    if (c.refusedAtStep == 0) {
      EXPECT_EQ(hex(folder.read("TALVO.CFG")), hex(c.intoRootsFile ? rootsAfter : record));
    }
  }
}

}  // namespace
}  // namespace e2e
