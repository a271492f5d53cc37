// Memory that stays short: from a moment the test chooses every allocation
// fails (tests/support/memory_short.c, armed by a file appearing), and
// whatever ends the run then must still end it properly: the report on the
// screen, the line on standard error, exit status 1 and the terminal as it
// was. Before the shortage the run goes as ever.

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// The worked example's record: 415, "b:CAMP", "C:WORK".
const std::string kWorkedRecord =
    bytes({0x9F, 0x01, 0x62, 0x3A, 0x43, 0x41, 0x4D, 0x50, 0x20, 0x20, 0x20,
           0x20, 0x43, 0x3A, 0x57, 0x4F, 0x52, 0x4B, 0x20, 0x20, 0x20, 0x20});

TEST(MemoryShort, EveryWayOutStillReportsAndGivesTheTerminalBack) {
#ifdef TALVO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime's allocator cannot be stood in front of";
#endif
  struct Case {
    const char* name;
    std::vector<Answer> before;  // answered while memory is plentiful
    Question shortAt;            // the question at which memory runs short
    std::string typed;           // the answer typed then
    std::string moreFaults;      // besides the shortage
    int number;
    int step;
    std::string line;    // on standard error
    std::string stored;  // TALVO.CFG afterwards (the run creates it empty)
  };
  // Longer than a string keeps inside itself: an answer kept needs memory.
  const std::string longAnswer(20, 'Y');
  const std::vector<Answer> upToWork = {troop("415"), sameDisk("N"), camping("b")};
  const Case cases[] = {
      // A 16th character typed used to need memory of the line editor.
      {"troop number, typed long, too large",
       {},
       kTroopQuestion,
       std::string(16, ' ') + "1E39",
       "",
       6,
       5,
       "talvocfg: the troop number is too large to be stored (error 6 at step 5)",
       ""},
      {"same disk",
       {troop("415")},
       kSameDiskQuestion,
       longAnswer,
       "",
       14,
       6,
       "talvocfg: no memory left to keep an answer (error 14 at step 6)",
       ""},
      {"camping drive",
       {troop("415"), sameDisk("N")},
       kCampingQuestion,
       longAnswer,
       "",
       14,
       9,
       "talvocfg: no memory left to keep an answer (error 14 at step 9)",
       ""},
      {"work drive", upToWork, kWorkQuestion, longAnswer, "", 14, 10,
       "talvocfg: no memory left to keep an answer (error 14 at step 10)", ""},
      {"the write at step 12 fails", upToWork, kWorkQuestion, "C", "pwrite=ENOSPC", 51, 12,
       "talvocfg: TALVO.CFG: No space left on device (error 51 at step 12)", ""},
      {"the hand-off", upToWork, kWorkQuestion, "C", "", 14, 13,
       "talvocfg: talvo.exe: no memory left to start it (error 14 at step 13)", kWorkedRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    installRecordsDouble(dir);
    const std::string marker = dir.file("memory-short");
    SessionOptions options = withMemoryShortFrom(
        marker, c.moreFaults.empty() ? SessionOptions{} : withFaults(c.moreFaults));
    auto session = start(dir, options);
    ASSERT_TRUE(answer(*session, c.before));
    ASSERT_TRUE(waitForEntry(*session, c.shortAt));
    dir.write("memory-short", "");
    session->send(c.typed + "\r");
    const auto result = session->waitExit();
    ASSERT_TRUE(result) << "did not end";
    EXPECT_TRUE(result->exited) << "killed by signal " << result->termSignal;
    EXPECT_EQ(result->exitCode, 1);
    const auto& screen = session->screen();
    // Below the entry's line end.
    const int reportRow = c.shortAt.row + 2;
    EXPECT_EQ(textAt(screen, reportRow, 1, reportText(c.number, c.step).size()),
              reportText(c.number, c.step));
    EXPECT_EQ(screen.cell(reportRow, 1).foreground, kAnsiLightGrey);
    EXPECT_EQ(trimmedRow(screen, reportRow + 1), c.line);
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_TRUE(sameModes(session->modes(), freshModes()));
    EXPECT_EQ(dir.read("TALVO.CFG"), c.stored);
    EXPECT_FALSE(dir.exists("handoff.txt"));
  }
}

}  // namespace
}  // namespace e2e
