// Terminals that part from the tests' emulator in ways the program must
// allow for: a wrap kept pending after the last column (kitty), an Esc
// held back and glued to the next key (tmux, GNU screen), no
// background-colour erase (GNU screen), and a failure report at the
// bottom of a window that the program never cleared.

#include <sys/stat.h>

#include <cstdlib>

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

using testing_support::TerminalQuirks;

// The same-disk entry starts at row 6, column 39: where its character
// number `index` (from 0) stands, or the cursor after that many.
struct Place {
  int row, column;
};
Place sameDiskPlace(int index) {
  const int cell = 38 + index;  // from row 6, column 1
  return {6 + cell / 80, cell % 80 + 1};
}

bool cursorAt(const VtermScreen& screen, Place place) {
  return screen.cursorRow() == place.row && screen.cursorColumn() == place.column;
}

// Rows 6 to 9 from column 39 on, as one text.
std::string sameDiskEntryShown(const VtermScreen& screen) {
  std::string text = textAt(screen, 6, 39, 42);
  for (int row = 7; row <= 9; ++row) text += textAt(screen, row, 1, 80);
  return text;
}

// A key and the frame it brings, waited for: the bytes of that frame, or
// nullopt when the cursor does not get to `cursorAfter`.
std::optional<std::size_t> keyBytes(PtySession& session, std::string_view key, Place cursorAfter) {
  const std::size_t before = session.bytesReceived();
  session.send(key);
  if (!session.waitUntil([&](const VtermScreen& screen) {
        return cursorAt(screen, cursorAfter) && programIdle(session);
      })) {
    return std::nullopt;
  }
  return session.bytesReceived() - before;
}

// With autowrap off, kitty keeps a wrap pending after a write into the
// last column, and a backspace from there does not move. A long answer
// erased back over its wraps must leave nothing behind, and every echo or
// erase away from column 80 stays as cheap as before.
TEST(Terminals, PendingWrapAfterTheLastColumnLeavesNothingBehind) {
  TempDir dir;
  SessionOptions options;
  options.quirks = TerminalQuirks{.pendingWrap = true};
  auto session = start(dir, options);
  ASSERT_TRUE(answer(*session, {troop("415")}));
  ASSERT_TRUE(waitForEntry(*session, kSameDiskQuestion));

  std::string typed;
  for (int i = 0; i < 250; ++i) typed += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 250; ++i) {
    const auto sent = keyBytes(*session, typed.substr(i, 1), sameDiskPlace(i + 1));
    ASSERT_TRUE(sent) << "key " << i;
    if (sameDiskPlace(i).column != 80) {
      EXPECT_EQ(*sent, 1U) << "key " << i;
    }
  }
  ASSERT_EQ(sameDiskEntryShown(session->screen()).substr(0, 250), typed);

  for (const int left : {150, 50}) {
    SCOPED_TRACE(::testing::Message() << left << " characters left");
    for (int length = static_cast<int>(typed.size()); length > left; --length) {
      const auto sent = keyBytes(*session, "\x7f", sameDiskPlace(length - 1));
      ASSERT_TRUE(sent) << "the cursor after erasing character " << length - 1;
      if (sameDiskPlace(length - 1).column != 80) {
        EXPECT_EQ(*sent, 3U) << "erasing character " << length - 1;
      }
    }
    typed.resize(static_cast<std::size_t>(left));
    EXPECT_EQ(sameDiskEntryShown(session->screen()),
              typed + std::string(42 + 3 * 80 - typed.size(), ' '));
  }

  session->send("\x1b");
  ASSERT_TRUE(session->waitUntil(
      [](const VtermScreen& screen) { return cursorAt(screen, sameDiskPlace(0)); }));
  EXPECT_EQ(sameDiskEntryShown(session->screen()), std::string(42 + 3 * 80, ' '));
  EXPECT_EQ(session->screen().movesFromPendingWrap(), 0);

  // The line held nothing after the Esc: a Y alone stores the paths of one
  // disk.
  session->send("Y\r");
  ASSERT_TRUE(session->waitExit());
  EXPECT_EQ(dir.read("TALVO.CFG").substr(2), "CAMP      WORK      ");
}

// tmux and GNU screen pass a lone Esc on only after their own pause and
// glue it to a key typed meanwhile, in the bytes of Alt plus that key: the
// Esc still erases, and the key still counts.
TEST(Terminals, EscGluedToTheNextKeyIsEscThenTheKey) {
  const struct {
    const char* name;
    std::vector<std::string> writes;  // each arrives in one read
    std::string shown;                // row 4 afterwards
    std::string troopBytes;           // bytes 0-1 of the record
  } cases[] = {
      {"Esc 4 1 5 Enter",
       {"\x1b"
        "415\r"},
       "Troop number: 415",
       "9F 01"},
      {"12, then Esc 4 1 5 Enter",
       {"12",
        "\x1b"
        "415\r"},
       "Troop number: 415",
       "9F 01"},
      {"Esc and Enter on an empty line, then 7", {"\x1b\r", "7\r"}, "Troop number: 7", "07 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    for (const std::string& bytes : c.writes) {
      session->send(bytes);
      ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return programIdle(*session); }));
    }
    ASSERT_TRUE(answer(*session, {sameDisk("Y")}));
    ASSERT_TRUE(session->waitExit());
    EXPECT_EQ(trimmedRow(session->screen(), 4), c.shown);
    EXPECT_EQ(hex(dir.read("TALVO.CFG").substr(0, 2)), c.troopBytes);
  }
}

// A compiled terminal description made by tic from `source`, in `folder`.
bool compileDescription(const TempDir& dir, const std::string& folder, const std::string& source) {
  dir.write("entry.src", source);
  const std::string command =
      "tic -x -o '" + dir.file(folder) + "' '" + dir.file("entry.src") + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// GNU screen by default has no background-colour erase: its erase paints
// the default background. Where the terminal's description lacks bce the
// clear writes blanks in the clear's colours, so that the whole 80x25
// screen is black; elsewhere the erase alone does it, as before.
TEST(Terminals, ClearWithoutBackgroundEraseStillLeavesTheScreenBlack) {
  enum class OwnFolder { kTerminfo, kTerminfoDirs };
  const struct {
    const char* term;
    OwnFolder ownFolder;  // where the test's own descriptions lie
    bool describedWithBce;
  } cases[] = {
      {"screen", OwnFolder::kTerminfo, false},
      {"screen-256color", OwnFolder::kTerminfo, false},
      {"talvo-nobce", OwnFolder::kTerminfo, false},
      {"talvo-nobce", OwnFolder::kTerminfoDirs, false},
      {"xterm-256color", OwnFolder::kTerminfo, true},
      {"talvo-bce", OwnFolder::kTerminfoDirs, true},
      {"no-such-terminal-anywhere", OwnFolder::kTerminfo, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "TERM=" << c.term
                 << (c.ownFolder == OwnFolder::kTerminfo ? " (TERMINFO)" : " (TERMINFO_DIRS)"));
    TempDir dir;
    ASSERT_TRUE(compileDescription(dir, "terminfo",
                                   "talvo-nobce|test terminal without bce,\n"
                                   "\tam, xenl, colors#8, cup=\\E[%i%p1%d;%p2%dH,\n"
                                   "talvo-bce|test terminal with bce,\n"
                                   "\tbce, use=talvo-nobce,\n"))
        << "tic (ncurses-bin) is needed";
    SessionOptions options;
    options.environment = {std::string("TERM=") + c.term};
    if (c.ownFolder == OwnFolder::kTerminfo) {
      options.environment.push_back("TERMINFO=" + dir.file("terminfo"));
      options.environment.push_back("TERMINFO_DIRS=");
    } else {
      // An empty folder in the list stands for the system's.
      options.environment.push_back("TERMINFO=");
      options.environment.push_back("TERMINFO_DIRS=" + dir.file("terminfo") + ":");
    }
    options.quirks.noBackgroundColorErase = !c.describedWithBce;
    options.preamble = "\x1b[47m$ light background\r\n";
    auto session = start(dir, options);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    const auto& screen = session->screen();
    int notBlack = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (screen.cell(row, column).background != kAnsiBlack) ++notBlack;
      }
    }
    EXPECT_EQ(notBlack, 0);
    EXPECT_EQ(trimmedRow(screen, 2), "");
    EXPECT_EQ(textAt(screen, 1, 26, 35), "TROOP 0 TALVO RECORDS CONFIGURATION");
    // Blanks written for the clear, or only the erase.
    EXPECT_EQ(session->output().find(std::string(80, ' ')) != std::string::npos,
              !c.describedWithBce);
  }
}

// A failure report before the clear colours only its own text, wherever
// in the window it lands: the row a scroll brings at the bottom is blank
// in the terminal's own colours, as the rest of a row higher up stays.
TEST(Terminals, ReportBeforeTheClearLooksTheSameAtTheBottom) {
  std::string fullWindow;
  for (int i = 1; i <= 24; ++i) fullWindow += "line " + std::to_string(i) + "\r\n";
  fullWindow += "line 25";
  const struct {
    const char* name;
    std::string preamble;
    bool answers;  // the cursor-position query
  } cases[] = {
      {"higher up", "$ talvocfg\r\n", true},
      {"at the bottom", fullWindow, true},
      {"at the bottom, no answer to the query", fullWindow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("TALVO.CFG").c_str(), 0755), 0);  // error 75 at step 1
    SessionOptions options;
    options.preamble = c.preamble;
    options.answerCursorReport = c.answers;
    auto session = start(dir, options);
    ASSERT_TRUE(session->waitExit());
    const auto& screen = session->screen();
    const std::string report = reportText(75, 1);
    int reportRow = 1;
    while (reportRow < 25 && textAt(screen, reportRow, 1, report.size()) != report) ++reportRow;
    ASSERT_EQ(textAt(screen, reportRow, 1, report.size()), report);
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE(column);
      const auto cell = screen.cell(reportRow, column);
      if (column <= static_cast<int>(report.size())) {
        EXPECT_EQ(cell.foreground, kAnsiLightGrey);
        EXPECT_EQ(cell.background, kAnsiBlack);
      } else {
        EXPECT_TRUE(cell.defaultBackground);
        if (!cell.defaultBackground) break;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
