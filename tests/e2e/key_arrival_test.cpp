// Keys as they arrive: sequences parted on the way, the pause that tells a
// lone Esc and its setting, and a paste taken at full speed, through the
// troop number question (its entry starts at row 4, column 15).

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// Waits until the program has read `count` bytes more than `since` (its
// bytes read before they were sent) and waits for more. Bytes written to
// the pty reach the program's input queue through a work queue, so an
// empty queue alone does not tell.
bool waitTaken(PtySession& session, long long since, std::size_t count) {
  const auto wanted = since + static_cast<long long>(count);
  return session.waitUntil([&](const VtermScreen&) {
    const std::optional<long long> now = testing_support::bytesRead(session.pid());
    return now && *now >= wanted && programIdle(session);
  });
}

bool sendAndWaitTaken(PtySession& session, std::string_view bytes) {
  const std::optional<long long> before = testing_support::bytesRead(session.pid());
  if (!before) return false;
  session.send(bytes);
  return waitTaken(session, *before, bytes.size());
}

// The program started with `environment`, "12" typed into the troop number.
std::unique_ptr<PtySession> startWithTwelve(const TempDir& dir,
                                            std::vector<std::string> environment = {}) {
  SessionOptions options;
  options.environment = std::move(environment);
  auto session = start(dir, options);
  if (!waitForEntry(*session, kTroopQuestion)) return nullptr;
  if (!sendAndWaitTaken(*session, "12")) return nullptr;
  return session;
}

// Sends `first`, pauses, sends `rest`, and waits until the program has
// taken all of it. Gives the pause there was between the two.
std::optional<std::chrono::milliseconds> sendParted(PtySession& session, std::string_view first,
                                                    std::chrono::milliseconds pause,
                                                    std::string_view rest) {
  const std::optional<long long> before = testing_support::bytesRead(session.pid());
  if (!before) return std::nullopt;
  const auto sent = std::chrono::steady_clock::now();
  session.send(first);
  session.pumpFor(pause);
  const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - sent);
  session.send(rest);
  if (!waitTaken(session, *before, first.size() + rest.size())) return std::nullopt;
  return paused;
}

// Whether the troop number entry comes to show `shown` with the cursor at
// `column` (its echo may still be on the way once the keys are taken).
::testing::AssertionResult showsEntry(PtySession& session, const std::string& shown, int column) {
  const auto matches = [&](const VtermScreen& s) {
    return textAt(s, kTroopQuestion.row, kTroopQuestion.entryColumn, shown.size()) == shown &&
           s.cursorRow() == kTroopQuestion.row && s.cursorColumn() == column;
  };
  if (session.waitUntil(matches, 2s)) return ::testing::AssertionSuccess();
  const VtermScreen& s = session.screen();
  return ::testing::AssertionFailure()
         << "the entry shows \""
         << textAt(s, kTroopQuestion.row, kTroopQuestion.entryColumn, shown.size())
         << "\" with the cursor at " << s.cursorRow() << "," << s.cursorColumn() << "; expected \""
         << shown << "\" and 4," << column;
}

TEST(KeyArrival, ASequencePartedAfterItsFirstBytesIsStillOneKey) {
  struct Sequence {
    const char* name;
    std::string first, rest;
    std::string shown;  // row 4 from column 15
    int cursorColumn;
  };
  const Sequence sequences[] = {
      {"Left arrow parted after ESC [", "\x1b[", "D", "1  ", 16},
      {"Left arrow in its SS3 form parted after ESC O", "\x1bO", "D", "1  ", 16},
      {"Ctrl-Left parted after ESC [ 1 ;", "\x1b[1;", "5D", "12  ", 18},
  };
  for (const auto pause : {20ms, 40ms, 80ms}) {
    for (const Sequence& s : sequences) {
      SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(pause.count()) + " ms");
      // A busy machine may stretch the pause towards the 100 ms that end
      // the wait for the rest; such a try is made again.
      for (int attempt = 1;; ++attempt) {
        TempDir dir;
        auto session = startWithTwelve(dir);
        ASSERT_TRUE(session);
        const auto paused = sendParted(*session, s.first, pause, s.rest);
        ASSERT_TRUE(paused);
        if (*paused > pause + 10ms && attempt < 3) continue;
        EXPECT_TRUE(showsEntry(*session, s.shown, s.cursorColumn));
        break;
      }
    }
  }
}

TEST(KeyArrival, ALoneEscClearsTheEntryAndTheSettingLengthensTheWaitForMore) {
  // ESC, then 150 ms later "[D": by default the pause makes the ESC a lone
  // Esc (the entry cleared, "[D" typed); a setting above 150 ms keeps it
  // the start of a Left arrow (the "2" erased). A setting that is not all
  // digits within 0 to 1000 is ignored.
  struct Case {
    const char* setting;  // nullptr: not set
    bool leftArrow;
  };
  const Case cases[] = {
      {nullptr, false}, {"1000", true},  {"0400", true},   {"1001", false},
      {"-900", false},  {" 900", false}, {"900ms", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? std::string("TALVOCFG_ESCDELAY=") + c.setting : "no setting");
    TempDir dir;
    std::vector<std::string> environment;
    if (c.setting != nullptr) environment.push_back(std::string("TALVOCFG_ESCDELAY=") + c.setting);
    auto session = startWithTwelve(dir, environment);
    ASSERT_TRUE(session);
    ASSERT_TRUE(sendParted(*session, "\x1b", 150ms, "[D"));
    if (c.leftArrow) {
      EXPECT_TRUE(showsEntry(*session, "1  ", 16));
    } else {
      EXPECT_TRUE(showsEntry(*session, "[D  ", 17));
    }
  }
}

TEST(KeyArrival, WithNoEscapeDelayASequenceThatArrivesWholeIsStillOneKey) {
  TempDir dir;
  auto session = startWithTwelve(dir, {"TALVOCFG_ESCDELAY=0"});
  ASSERT_TRUE(session);
  ASSERT_TRUE(sendAndWaitTaken(*session, "\x1b[D\x1b[1;5C"));
  EXPECT_TRUE(showsEntry(*session, "1  ", 17));  // Left arrow, then one code-0 key
  ASSERT_TRUE(sendAndWaitTaken(*session, "\x1b"));
  EXPECT_TRUE(showsEntry(*session, "   ", 15));
}

// ---- A paste --------------------------------------------------------------

// The keys of a whole run, one string each, as a user could paste them:
// a troop number whose echo runs down to the bottom row and scrolls the
// screen, edited with Backspace and Left arrow; sixty long answers to the
// same-disk question, each asked again, with clears, jumps home, runs to
// the bottom that scroll, bells, keys without a code and UTF-8 characters
// among them; then N, b and C.
std::vector<std::string> keysOfAPastedRun() {
  std::vector<std::string> keys;
  const auto typeText = [&](std::string_view text) {
    for (const char c : text) keys.emplace_back(1, c);
  };
  typeText("415\t\a");
  keys.insert(keys.end(), 20, "\x1f");  // cursor down, to row 24
  // 3 + 2 + 20 + 240 characters: the last 10 find the line full.
  for (int i = 0; i < 240; ++i) keys.emplace_back(1, static_cast<char>('a' + i % 26));
  for (int i = 0; i < 7; ++i) keys.emplace_back(i % 2 == 0 ? "\x7f" : "\x1b[D");
  keys.emplace_back("\r");
  for (int line = 0; line < 60; ++line) {
    for (int i = 0; i < 250; ++i) {
      if (line % 10 == 8 && i < 20) {
        keys.emplace_back("\x1f");  // down to row 24: the rest scrolls as it wraps
      } else if (line % 17 == 5 && i == 100) {
        keys.emplace_back("\x0c");  // clears the screen
      } else if (line % 13 == 7 && i == 30) {
        keys.emplace_back("\x0b");  // cursor home
      } else if (i % 41 == 40) {
        keys.emplace_back("\x1b[C");  // code 0
      } else if (i % 37 == 36) {
        keys.emplace_back("\xc3\xa9");
      } else if (i % 53 == 52) {
        keys.emplace_back("\a");
      } else {
        keys.emplace_back(1, static_cast<char>('A' + (line + i) % 26));
      }
    }
    keys.emplace_back("\r");
  }
  typeText("N\rb\rC\r");
  return keys;
}

constexpr std::string_view kForTheRecordsProgram = "for the records program\r";

struct RunResult {
  std::vector<std::vector<testing_support::EmulatorCell>> cells;
  int cursorRow = 0;
  int cursorColumn = 0;
  std::string record;
  std::string typed;  // what the records program read
  int bells = 0;
  std::size_t bytesWritten = 0;
};

RunResult resultOf(PtySession& session, const TempDir& dir) {
  RunResult result;
  const VtermScreen& screen = session.screen();
  for (int row = 1; row <= screen.rows(); ++row) {
    auto& cells = result.cells.emplace_back();
    for (int column = 1; column <= screen.columns(); ++column) {
      cells.push_back(screen.cell(row, column));
    }
  }
  result.cursorRow = screen.cursorRow();
  result.cursorColumn = screen.cursorColumn();
  result.record = hex(dir.read("TALVO.CFG"));
  result.typed = handOffValue(dir, "typed");
  result.bells = screen.bells();
  result.bytesWritten = session.bytesReceived();
  return result;
}

bool sameCell(const testing_support::EmulatorCell& a, const testing_support::EmulatorCell& b) {
  return a.character == b.character && a.foreground == b.foreground &&
         a.background == b.background && a.blink == b.blink;
}

// The keys typed one at a time, each taken and echoed before the next.
RunResult typedSlowly(const std::vector<std::string>& keys) {
  TempDir dir;
  installRecordsDouble(dir);
  SessionOptions options;
  options.pumpSlice = 500us;  // a key that changes no cell is seen taken soon
  auto session = start(dir, options);
  if (!waitForEntry(*session, kTroopQuestion)) ADD_FAILURE() << "no troop number question";
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (!sendAndWaitTaken(*session, keys[i])) {
      ADD_FAILURE() << "a key typed slowly was not taken";
      break;
    }
  }
  // The line for the records program typed ahead, with the last Enter: it
  // waits in the terminal's queue as it does after the paste (typed once
  // the records program runs, the terminal would echo it).
  session->send(keys.back() + std::string(kForTheRecordsProgram));
  if (!session->waitExit(30s)) ADD_FAILURE() << "the slowly typed run did not end";
  return resultOf(*session, dir);
}

// The same keys and the line after them in one write.
RunResult pasted(const std::vector<std::string>& keys) {
  TempDir dir;
  installRecordsDouble(dir);
  auto session = start(dir);
  if (!waitForEntry(*session, kTroopQuestion)) ADD_FAILURE() << "no troop number question";
  std::string paste;
  for (const std::string& key : keys) paste += key;
  session->send(paste + std::string(kForTheRecordsProgram));
  if (!session->waitExit(30s)) ADD_FAILURE() << "the pasted run did not end";
  return resultOf(*session, dir);
}

TEST(KeyArrival, APasteEndsAsTheSameKeysTypedSlowlyAndLeavesWhatFollowsForTheRecordsProgram) {
  const std::vector<std::string> keys = keysOfAPastedRun();
  const RunResult slow = typedSlowly(keys);
  const RunResult fast = pasted(keys);

  const std::string record = "9F 01 " + hex("b:CAMP    C:WORK    ");
  EXPECT_EQ(slow.record, record);
  EXPECT_EQ(fast.record, record);
  EXPECT_EQ(slow.typed, "for the records program");
  EXPECT_EQ(fast.typed, "for the records program");
  ASSERT_EQ(fast.cells.size(), slow.cells.size());
  int differing = 0;
  for (std::size_t row = 0; row < slow.cells.size(); ++row) {
    for (std::size_t column = 0; column < slow.cells[row].size(); ++column) {
      if (sameCell(fast.cells[row][column], slow.cells[row][column])) continue;
      if (++differing <= 5) {
        ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": pasted U+" << std::hex
                      << static_cast<unsigned>(fast.cells[row][column].character) << ", typed U+"
                      << static_cast<unsigned>(slow.cells[row][column].character);
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(fast.cursorRow, slow.cursorRow);
  EXPECT_EQ(fast.cursorColumn, slow.cursorColumn);
  EXPECT_EQ(fast.bells, slow.bells);
  EXPECT_GT(slow.bells, 100);
  // The paste was echoed in steps, not key by key.
  EXPECT_LT(fast.bytesWritten, slow.bytesWritten / 2);
}

}  // namespace
}  // namespace e2e
