// The line editor with real key bytes, through the troop number question
// (its entry starts at row 4, column 15).

#include "tests/e2e/e2e_support.hpp"

namespace e2e {
namespace {

// Each case starts its own program, so no entry carries over to the next. The trailing blanks in
// `shown` are part of the check: after "12" and DEL, "1  " covers columns 15 to 17, so the 2 must
// be gone from column 16.
struct EditorCase {
  const char* name;
  std::vector<std::string> keys;  // sent one chunk at a time, with a pause between
  std::string shown;              // row 4 from column 15
  int cursorRow;
  int cursorColumn;
  // With false the sequence must arrive without a gap, since an Esc left alone for long enough is
  // taken as the Esc key.
  bool pauseBetween = true;  // false: the chunks follow each other at once
};

TEST(EditorEndToEnd, KeysEditTheEntryOnScreen) {
  const EditorCase cases[] = {
      {"typing echoes", {"415"}, "415 ", 4, 18},
      {"DEL erases the last character", {"12", "\x7f"}, "1  ", 4, 16},
      {"Ctrl-H erases too", {"12", "\x08"}, "1  ", 4, 16},
      {"Left arrow erases", {"12", "\x1b[D"}, "1  ", 4, 16},
      {"Left arrow in its SS3 form", {"12", "\x1bOD"}, "1  ", 4, 16},
      {"Backspace on an empty line does nothing", {"\x7f"}, "   ", 4, 15},
      {"Esc erases the whole line", {"12345", "\x1b"}, "      ", 4, 15},
      {"Esc on an empty line does nothing", {"\x1b", "5"}, "5 ", 4, 16},
      {"Ctrl-C enters code 3", {"\x03"}, "\u2665 ", 4, 16},
      {"Right arrow enters code 0 once", {"\x1b[C"}, "  ", 4, 16},
      {"Ctrl-Right is one key", {"\x1b[1;5C"}, "  ", 4, 16},
      {"Alt-x reads as Esc, then x", {"\x1bx"}, "x ", 4, 16},
      {"xterm's own Alt-4, U+00B4, is outside code page 437: it enters 0",
       {"\xc2\xb4"},
       "  ",
       4,
       16},
      {"rxvt's Alt-Up is one key", {"\x1b\x1b[A"}, "  ", 4, 16},
      {"Linux console F1 is one key", {"\x1b[[A"}, "  ", 4, 16},
      {"xterm F5 is one key", {"\x1b[15~"}, "  ", 4, 16},
      {"a UTF-8 character enters its code page 437 code", {"\xc3\xa9"}, "\u00e9 ", 4, 16},
      {"a character outside code page 437 enters 0", {"\xe4\xb8\xad"}, "  ", 4, 16},
      {"Tab then Backspace leaves the cursor left of the tab stop", {"\t", "\x7f"}, "  ", 4, 16},
      {"a sequence split across writes is still one key",
       {"\x1b[", "1;5", "D"},
       "  ",
       4,
       16,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto session = start(dir);
    ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
    for (const auto& chunk : c.keys) {
      session->send(chunk);
      // The pause also gives weight to the cases where nothing should change: their cursor already
      // stands at the expected place, so the wait below would succeed before the key had been
      // read.
      if (c.pauseBetween) session->pumpFor(100ms);  // longer than the wait that tells a lone Esc
    }
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen& screen) {
      return screen.cursorRow() == c.cursorRow && screen.cursorColumn() == c.cursorColumn;
    })) << "cursor at "
        << session->screen().cursorRow() << "," << session->screen().cursorColumn();
    EXPECT_EQ(session->screen().rowText(4).substr(0, 14), "Troop number: ");
    // Index 14 is column 15, as the prompt before it is 14 ASCII characters. The length counts
    // bytes, so for Ctrl-C it is 4: three for the heart in UTF-8 and one for the blank that must
    // follow it.
    EXPECT_EQ(session->screen().rowText(4).substr(14, c.shown.size()), c.shown);
    EXPECT_TRUE(session->screen().cursorVisible());
    EXPECT_EQ(session->screen().cell(4, 1).foreground, kAnsiGreen);
  }
}

TEST(EditorEndToEnd, EntryWrapsAtColumn80AndErasingFollowsItBack) {
  TempDir dir;
  auto session = start(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  // Columns 15 to 80 hold 66 characters; the 67th goes to row 5.
  session->send(std::string(66, 'a') + "b");
  ASSERT_TRUE(session->waitUntil(
      [](const VtermScreen& s) { return s.cursorRow() == 5 && s.cursorColumn() == 2; }));
  EXPECT_EQ(session->screen().cell(4, 80).character, U'a');
  EXPECT_EQ(session->screen().cell(5, 1).character, U'b');
  // The first DEL takes the b and leaves the cursor at row 5, column 1; the second has to step
  // back over the row's edge to take the 66th a at column 80.
  session->send("\x7f\x7f");
  ASSERT_TRUE(session->waitUntil(
      [](const VtermScreen& s) { return s.cursorRow() == 4 && s.cursorColumn() == 80; }));
  EXPECT_EQ(session->screen().cell(5, 1).character, U' ');
  EXPECT_EQ(session->screen().cell(4, 80).character, U' ');
  EXPECT_EQ(session->screen().cell(4, 79).character, U'a');
}

// The entry holds at most 255 characters, here spread over four rows, so both the limit and
// erasing across several rows are exercised.
TEST(EditorEndToEnd, The256thCharacterIsIgnoredAndEditingStillWorks) {
  TempDir dir;
  auto session = start(dir);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  // 255 characters from row 4 column 15: 66 + 80 + 80 + 29, ending at
  // column 29 of row 7.
  session->send(std::string(255, 'x'));
  ASSERT_TRUE(session->waitUntil(
      [](const VtermScreen& s) { return s.cursorRow() == 7 && s.cursorColumn() == 30; }));
  session->send("yz");
  // Success means that nothing moves, so there is no change to wait for and the test lets a fixed
  // time pass.
  session->pumpFor(150ms);
  EXPECT_EQ(session->screen().cursorRow(), 7);
  EXPECT_EQ(session->screen().cursorColumn(), 30);
  EXPECT_EQ(session->screen().cell(7, 30).character, U' ');
  // One DEL must clear the last x at column 29. Had y and z been stored unseen, it would have
  // removed z instead and left the x standing.
  session->send("\x7f");
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) { return s.cursorColumn() == 29; }));
  EXPECT_EQ(session->screen().cell(7, 29).character, U' ');
  // Esc on the full line erases all of it, across the rows.
  session->send("\x1b");
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  EXPECT_EQ(trimmedRow(session->screen(), 5), "");
  EXPECT_EQ(trimmedRow(session->screen(), 4), "Troop number:");
}

TEST(EditorEndToEnd, KeysTypedBeforeThePromptAreTakenInOrder) {
  // Keys sent this early can reach the program together with the terminal's reply to a cursor
  // query, or with no reply coming at all; the typed keys must survive both.
  for (bool answersCursorQuery : {true, false}) {
    SCOPED_TRACE(answersCursorQuery ? "a terminal that answers" : "a terminal that never answers");
    TempDir dir;
    SessionOptions options;
    options.answerCursorReport = answersCursorQuery;
    auto session = start(dir, options);
    // Once the program has the terminal in its raw modes, Ctrl-C is a key.
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return inRawModes(*session); }));
    // The literal is split because a hex escape takes every hex digit after it: joined, \x7f would
    // swallow the 42. The DEL erases the code 3 entered by Ctrl-C; in the other order a heart
    // would stand before 42.
    session->send(
        "\x03\x7f"
        "42\r");
    ASSERT_TRUE(waitForEntry(*session, kSameDiskQuestion));
    EXPECT_EQ(trimmedRow(session->screen(), 4), "Troop number: 42");
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(EditorEndToEnd, OutsideAUtf8LocaleBytesAreCodesAndShowAsAscii) {
  TempDir dir;
  SessionOptions options;
  // LC_ALL overrides LANG and the single LC_ settings, so the locale of the caller cannot bring
  // UTF-8 back.
  options.environment = {"LC_ALL=C", "LANG=C"};
  auto session = start(dir, options);
  ASSERT_TRUE(waitForEntry(*session, kTroopQuestion));
  // Two bytes, two characters; neither has an ASCII form, nor has code 3.
  session->send(
      "\xc3\xa9"
      "\x03"
      "7");
  // Four characters from column 15 put the cursor at 19. Read as UTF-8, the first two bytes would
  // be a single é and the cursor would stop at 18.
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) { return s.cursorColumn() == 19; }));
  EXPECT_EQ(textAt(session->screen(), 4, 15, 4), "???7");
  // One DEL for each byte entered: a question mark stands for one stored character, so four bring
  // the cursor back to column 15.
  session->send("\x7f\x7f\x7f\x7f");
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) { return s.cursorColumn() == 15; }));
  EXPECT_EQ(trimmedRow(session->screen(), 4), "Troop number:");
}

}  // namespace
}  // namespace e2e
