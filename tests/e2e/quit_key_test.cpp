// The way out from the keyboard: the terminal's quit character (Ctrl-\ by
// default, or what `stty quit` made it) ends the run at any question with nothing
// written, the terminal given back and no core file, while Ctrl-C, Ctrl-Z
// and the other control keys stay keys.

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// An earlier record of troop 7 with drive paths, and 8 bytes after it.
const std::string kStored = bytes({0x07, 0x00}) + "Q:CAMP    Q:WORK    " + "TAILTAIL";

// Lets the kernel write a core file into the folder when the program dies
// of a signal that makes one; a hard limit of 0 is left as it is.
const std::string kCoresOn = "{ ulimit -c unlimited 2>/dev/null || true; }";

// Whether a process that dies of SIGQUIT here leaves a core file: without
// that, a run's lack of one proves nothing.
bool coreFilesMade() {
  TempDir dir;
  SessionOptions options;
  options.workDir = dir.path();
  options.arguments = {"-c", kCoresOn + " && kill -QUIT $$"};
  PtySession shell("/bin/sh", options);
  const auto result = shell.waitExit();
  return result && result->coreDumped;
}

// The names in the folder that a core file would have.
std::vector<std::string> coreFiles(const TempDir& dir) {
  std::vector<std::string> found;
  if (DIR* folder = ::opendir(dir.path().c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.rfind("core", 0) == 0) found.push_back(name);
    }
    ::closedir(folder);
  }
  return found;
}

// A fresh terminal with its quit character and signal keys as given.
termios terminalWith(cc_t quit, bool signalKeys) {
  termios modes = freshModes();
  modes.c_cc[VQUIT] = quit;
  if (signalKeys) {
    modes.c_lflag |= ISIG;
  } else {
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  return modes;
}

struct Question {
  const char* name;
  std::vector<Answer> answers;  // what leads there
  Answer open;                  // the question then open, and what is typed without Enter
};

const std::vector<Question>& questions() {
  static const std::vector<Question> all = {
      {"the troop number question", {}, troop("12")},
      {"the same-disk question", {troop("415")}, sameDisk("Y")},
      {"the CAMPING question", {troop("415"), sameDisk("N")}, camping("b")},
      {"the WORK question", {troop("415"), sameDisk("N"), camping("b")}, work("C")},
      {"the same-disk question asked again",
       {troop("415"), sameDisk("N"), camping("")},
       sameDisk("Y")},
  };
  return all;
}

TEST(QuitKey, EndsTheRunAtEveryQuestionWithNothingWrittenAndNoCoreFile) {
  const bool coresMade = coreFilesMade();
  if (!coresMade) std::cout << "[ NOTE ] no core files here: their absence is not checked\n";
  for (const Question& question : questions()) {
    for (const bool typed : {true, false}) {
      SCOPED_TRACE(std::string(question.name) + (typed ? ", Ctrl-\\ typed" : ", kill -QUIT"));
      TempDir dir;
      installRecordsDouble(dir);
      dir.write("TALVO.CFG", kStored);
      auto session = startAfter(dir, kCoresOn);
      ASSERT_TRUE(answer(*session, question.answers));
      ASSERT_TRUE(waitForEntry(*session, question.open.row, question.open.entryColumn));
      session->send(question.open.text);
      ASSERT_TRUE(session->waitForText(question.open.row, question.open.text));
      ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return programIdle(*session); }));
      if (typed) {
        session->send("\x1c");
      } else {
        session->signal(SIGQUIT);
      }
      const auto result = session->waitExit();
      ASSERT_TRUE(result) << "the run did not end";
      EXPECT_FALSE(result->exited) << "exit " << result->exitCode;
      EXPECT_EQ(result->termSignal, SIGQUIT);
      EXPECT_FALSE(result->coreDumped);
      if (coresMade) {
        EXPECT_EQ(coreFiles(dir), std::vector<std::string>{});
      }
      EXPECT_TRUE(sameModes(session->modes(), session->startModes()));
      EXPECT_TRUE(session->screen().cursorVisible());
      EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kStored));
      EXPECT_FALSE(dir.exists("handoff.txt"));
    }
  }
}

// The quit key and, in the same write, answers that would end the
// dialogue (a paste, fast typing over a slow link): the kernel drops what
// came before the quit character and passes on what follows it, and the
// signal comes first. None of it is taken: nothing shows, nothing is stored
// and talvo.exe is not started; also when the quit key comes behind a paste
// that the program is still taking (an answer of 5 and blanks up to the
// line's end). Each burst is sent a few times, since how the bytes meet the
// program's reads varies from run to run.
TEST(QuitKey, AnswersTypedAfterItInTheSameWriteAreNeverTaken) {
  struct Burst {
    const char* name;
    std::vector<Answer> answers;  // what leads to the question
    e2e::Question open;
    std::string before;    // typed before the quit key
    std::string after;     // typed after it
    std::string notShown;  // the next question's text, were the first answer taken
  };
  const std::string kSameDiskText = "Are all files";
  const std::string kWorkText = "Drive letter of WORK";
  const Burst bursts[] = {
      {"the troop number question", {}, kTroopQuestion, "", "9\rY\r", kSameDiskText},
      {"the troop number question, every answer",
       {},
       kTroopQuestion,
       "",
       "9\rN\rb\rC\r",
       kSameDiskText},
      {"the same-disk question", {troop("415")}, kSameDiskQuestion, "", "Y\r", ""},
      {"the CAMPING question",
       {troop("415"), sameDisk("N")},
       kCampingQuestion,
       "",
       "b\rC\r",
       kWorkText},
      {"the WORK question",
       {troop("415"), sameDisk("N"), camping("b")},
       kWorkQuestion,
       "",
       "C\r",
       ""},
      {"the same-disk question asked again",
       {troop("415"), sameDisk("N"), camping("")},
       kSameDiskQuestion,
       "",
       "Y\r",
       ""},
      {"behind a paste at the troop number question",
       {},
       kTroopQuestion,
       "5" + std::string(12000, ' '),
       "\rY\r",
       kSameDiskText},
  };
  constexpr int kRounds = 4;
  for (const Burst& burst : bursts) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(std::string(burst.name) + ", round " + std::to_string(round));
      TempDir dir;
      installRecordsDouble(dir);
      dir.write("TALVO.CFG", kStored);
      auto session = start(dir);
      ASSERT_TRUE(answer(*session, burst.answers));
      ASSERT_TRUE(waitForEntry(*session, burst.open));
      ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return programIdle(*session); }));
      const std::string questionShown = trimmedRow(session->screen(), burst.open.row);
      session->send(burst.before + "\x1c" + burst.after);
      const auto result = session->waitExit();
      ASSERT_TRUE(result) << "the run did not end";
      EXPECT_FALSE(result->exited) << "exit " << result->exitCode;
      EXPECT_EQ(result->termSignal, SIGQUIT);
      EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kStored));
      EXPECT_FALSE(dir.exists("handoff.txt"));
      EXPECT_TRUE(sameModes(session->modes(), session->startModes()));
      if (burst.before.empty()) {
        EXPECT_EQ(trimmedRow(session->screen(), burst.open.row), questionShown);
      }
      if (!burst.notShown.empty()) {
        for (int row = burst.open.row + 1; row <= session->screen().rows(); ++row) {
          EXPECT_EQ(session->screen().rowText(row).find(burst.notShown), std::string::npos)
              << "row " << row << ": " << session->screen().rowText(row);
        }
      }
    }
  }
}

// The quit character is the user's: moved with `stty quit`, the new one
// ends the run and Ctrl-\ types code 28 like any control key; without one
// (none set, or no signal keys at all) every key is typed. Ctrl-C and
// Ctrl-Z always type 3 and 26.
TEST(QuitKey, FollowsTheTerminalsQuitCharacterAndLeavesTheOtherControlKeysKeys) {
  struct Case {
    const char* name;
    termios modes;
    std::string drive;          // typed as the CAMPING answer, stored as the drive
    std::optional<char> quits;  // the key that ends the run
  };
  const Case cases[] = {
      {"Ctrl-\\ (a fresh terminal)", terminalWith(0x1c, true), "\x03", '\x1c'},
      {"stty quit ^X", terminalWith(0x18, true), "\x1c", '\x18'},
      {"stty quit undef", terminalWith(_POSIX_VDISABLE, true), "\x1c", std::nullopt},
      {"stty -isig", terminalWith(0x1c, false), "\x1c", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.modes = c.modes;
    {
      // Ctrl-Z as the WORK drive; the last line end is for the records double.
      TempDir dir;
      installRecordsDouble(dir);
      dir.write("TALVO.CFG", kStored);
      auto session = start(dir, options);
      ASSERT_TRUE(answer(*session, {troop("415"), sameDisk("N"), camping(c.drive)}));
      ASSERT_TRUE(waitForEntry(*session, kWorkQuestion));
      session->send("\x1a\r\r");
      const auto result = session->waitExit();
      ASSERT_TRUE(result) << "the run did not end";
      EXPECT_TRUE(result->exited);
      EXPECT_EQ(result->exitCode, 0);
      EXPECT_TRUE(dir.exists("handoff.txt"));
      const std::string stored = dir.read("TALVO.CFG");
      EXPECT_EQ(hex(stored.substr(0, 22)),
                hex(bytes({0x9F, 0x01}) + c.drive + ":CAMP    " + "\x1a:WORK    "));
      EXPECT_TRUE(sameModes(session->modes(), session->startModes()));
    }
    if (!c.quits) continue;
    TempDir dir;
    dir.write("TALVO.CFG", kStored);
    auto session = start(dir, options);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    session->send(std::string("12") + *c.quits);
    const auto result = session->waitExit();
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_FALSE(result->exited);
    EXPECT_EQ(result->termSignal, SIGQUIT);
    EXPECT_TRUE(sameModes(session->modes(), session->startModes()));
    EXPECT_EQ(hex(dir.read("TALVO.CFG")), hex(kStored));
  }
}

}  // namespace
}  // namespace e2e
