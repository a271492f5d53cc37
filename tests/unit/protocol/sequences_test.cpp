#include "protocol/sequences.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace sequence = protocol::sequence;

// The fixed bytes of the emergency restore are what a regular way out
// sends without a known position: each owned mode undone in reverse, the
// cursor's visibility last, after the terminal's own colours. An owned mode
// added to the table and not to the fixed bytes shows here.
TEST(Sequences, TheEmergencyRestoreUndoesEveryOwnedModeInReverse) {
  std::string expected;
  for (auto mode = sequence::kOwnedModes.rbegin(); mode != sequence::kOwnedModes.rend(); ++mode) {
    if (*mode != sequence::OwnedMode::kHiddenCursor) sequence::appendUndo(*mode, expected);
  }
  expected += sequence::kDefaultColours;
  sequence::appendUndo(sequence::OwnedMode::kHiddenCursor, expected);
  EXPECT_EQ(sequence::kEmergencyRestore.view(), expected);
  EXPECT_EQ(expected,
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?7h\x1b[0m\x1b[?25h");
}

TEST(Sequences, TheScrollRegionKeepsTheCursorAndNeedsTwoRows) {
  struct Case {
    int bottom;
    std::string bytes;
  };
  const Case cases[] = {
      {24,
       "\x1b"
       "7\x1b[1;24r\x1b"
       "8"},
      {2,
       "\x1b"
       "7\x1b[1;2r\x1b"
       "8"},
      {1, ""},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    std::string out;
    sequence::appendScrollRegion(c.bottom, out);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Sequences, CursorMovesAndRenditionsInTheirShortestForms) {
  struct Case {
    int row;
    int column;
    const char* bytes;
  };
  const Case moves[] = {
      {1, 1, "\x1b[H"}, {7, 1, "\x1b[7H"}, {1, 9, "\x1b[1;9H"}, {25, 80, "\x1b[25;80H"}};
  for (const Case& c : moves) {
    std::string out;
    sequence::appendCursorMove(c.row, c.column, out);
    EXPECT_EQ(out, c.bytes);
  }
  std::string out;
  const int parameters[] = {0, 38, 2, 170, 85, 0, 5};
  sequence::appendGraphicRendition(parameters, out);
  EXPECT_EQ(out, "\x1b[0;38;2;170;85;0;5m");
}

}  // namespace
