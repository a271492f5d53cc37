/*
 * Drives a Screen through its public calls and compares the cells, cursor, colours and reported
 * changes it models, so no terminal is needed. The tests share one idea, the owed scroll: a
 * character that ends an output in column 80 of row 24 or 25 leaves the scroll pending, and what
 * comes next either carries it out or cancels it. Tests that need to see rows move use the
 * MarkedScreen fixture, while those about unknown cells or start positions build their own Screen.
 * takeChanges empties the record it returns, so where a test calls it matters.
 */
#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/number_text.hpp"
#include "errors/error_number.hpp"
#include "tests/support/model_text.hpp"
#include "tests/support/raised.hpp"

namespace console {
// Failures name the fields rather than dumping bytes.
void PrintTo(const ScreenChanges& changes, std::ostream* os) {
  *os << "{clearedIn ";
  // clearedIn holds an 8-bit attribute, which a stream would print as a character; the conversion
  // to int makes 0x1E appear as 30.
  if (changes.clearedIn) {
    *os << int{*changes.clearedIn};
  } else {
    *os << "none";
  }
  *os << ", scrolls " << changes.scrolls << ", bells " << changes.bells << "}";
}

// What the screen keeps to itself but these tests check directly.
struct ScreenProbe {
  // The three reads return values, not references, so a test sees the state at the moment of the
  // call and cannot alter the screen through the probe.
  static int borderColor(const Screen& screen) { return screen.borderColor_; }
  static bool scrollOwed(const Screen& screen) { return screen.scrollOwed_; }
  static bool startCursorVisible(const Screen& screen) { return screen.startCursorVisible_; }
};
}  // namespace console

namespace {

using console::CursorPosition;
using console::kColumns;
using console::kRows;
using console::Screen;
using console::ScreenChanges;

// An attribute keeps the foreground in its low four bits and the background above them, so 0x02 is
// foreground 2 on background 0.
constexpr std::uint8_t kGreen = 0x02;
// Background 1 and foreground 14: 1 * 16 + 14 = 0x1E, the result of setColors(14, 1, 0).
constexpr std::uint8_t kYellowOnBlue = 0x1E;

using testing_support::rowText;

// The attribute of every cell in the range, or -1 when they differ.
int rowAttribute(const Screen& screen, int row, int first = 1, int last = kColumns) {
  // Held as an int so that the -1 for a mixed range stays distinct from attribute 0xFF, which is
  // 255. The first cell is read before the loop, so the range must hold at least one cell.
  const int attribute = screen.cell(row, first).attribute;
  for (int column = first; column <= last; ++column) {
    if (screen.cell(row, column).attribute != attribute) return -1;
  }
  return attribute;
}

// Compares text only; colours need rowAttribute as well. On a MarkedScreen callers often start at
// column 2, because column 1 holds the row's marker.
bool rowBlank(const Screen& screen, int row, int first = 1, int last = kColumns) {
  return rowText(screen, row, first, last) ==
         std::string(static_cast<std::size_t>(last - first + 1), ' ');
}

// Error 5 raised by `action`, or a failure when nothing or another error is.
template <typename Action>
void expectInvalidValue(Action action) {
  EXPECT_EQ(testing_support::numberRaisedBy(action), errors::ErrorNumber::kInvalidValue);
}

// A cleared screen whose rows each start with their own letter, so that a
// scroll shows where every row went.
class MarkedScreen : public ::testing::Test {
 protected:
  // Table tests call this again for each case, since their cases share one screen. It therefore
  // has to undo what a case leaves behind: the colours are reset first because the clear blanks in
  // the current colours, and the clear also drops a scroll still owed. The border colour is not
  // restored. The cursor ends at row 25, column 2, so a test places it before writing text.
  void SetUp() override {
    screen.resetColors();
    screen.clearScreen();
    for (int row = 1; row <= kRows; ++row) {
      screen.placeCursor(static_cast<std::int16_t>(row), 1);
      screen.writeChars(std::string(1, marker(row)));
    }
    // Discards the record of the clear above; otherwise clearedIn would be set in the changes that
    // the tests take later.
    screen.takeChanges();
  }
  // Row 1 gives 'A', row 24 gives 'X' and row 25 gives 'Y'.
  static char marker(int row) { return static_cast<char>('A' + row - 1); }
  void place(int row, int column) {
    screen.placeCursor(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
  }
  // Rows 1-23 hold the markers of rows 2-24, once per scroll.
  void expectScrolledOnce() {
    // After one scroll row 1 holds 'B' and row 23 holds 'X'. No scroll would leave 'A' in row 1
    // and two would bring 'C', so the loop proves exactly one. Row 24 is left to the caller, as
    // its content depends on the test.
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen.cell(row, 1).character, marker(row + 1)) << "row " << row;
    }
    // Row 25 lies outside the scrolling area, so its 'Y' has to stay.
    EXPECT_EQ(screen.cell(kRows, 1).character, marker(kRows)) << "row 25 moved";
  }
  // GoogleTest builds a new fixture object for each test, so this screen is shared between the
  // cases of one test but not between tests.
  Screen screen;
};

// Row and column are clamped separately, to 1-25 and 1-80: {0, 100} becomes {1, 80}. A new screen
// also starts with its cells unknown, because nothing has been written yet, and with the cursor
// hidden.
TEST(ScreenStart, KeepsTheTerminalAndClampsTheCursor) {
  struct Case {
    const char* name;
    CursorPosition start;
    CursorPosition expected;
  } const cases[] = {
      {"inside", {12, 40}, {12, 40}},
      {"corner", {25, 80}, {25, 80}},
      {"above and right", {0, 100}, {1, 80}},
      {"below and left", {30, -5}, {25, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.start);
    EXPECT_EQ(screen.cursor(), c.expected);
    EXPECT_FALSE(screen.cell(c.expected.row, c.expected.column).known);
    EXPECT_FALSE(screen.cell(1, 1).known);
    EXPECT_EQ(screen.currentAttribute(), console::kLightGreyOnBlack);
    EXPECT_FALSE(screen.cursorVisible());
  }
}

// Two characters from {3, 4} fill columns 4 and 5 and leave the cursor at {3, 6}, whose cell stays
// unknown. Releasing the screen brings back the cursor's starting visibility without moving the
// cursor or losing cells.
TEST(ScreenStart, ReleaseShowsTheCursorAsAtTheStart) {
  Screen screen({3, 4});
  screen.writeChars("ab");
  EXPECT_TRUE(screen.cell(3, 4).known);
  EXPECT_FALSE(screen.cell(3, 6).known);
  screen.releaseScreen();
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(screen.cursorVisible(), console::ScreenProbe::startCursorVisible(screen));
  EXPECT_EQ(screen.cursor(), (CursorPosition{3, 6}));
  EXPECT_EQ(screen.cell(3, 4).character, 'a');
}

// TROOP fills columns 26-30, so the number text starts in column 31 and the title follows directly
// after it. " 0 " is three characters and puts the title in column 34; " 32767 " is seven and puts
// it in column 38. A negative number has its sign where a positive one has a blank, so -5 takes as
// much room as 7.
TEST(ScreenTitleLine, ColumnsAndColoursOfTheTitle) {
  struct Case {
    float troop;
    const char* numberText;
    int titleColumn;
  } const cases[] = {
      {0, " 0 ", 34},  {7, " 7 ", 34},         {123, " 123 ", 36},
      {-5, "-5 ", 34}, {32767, " 32767 ", 38}, {-32768, "-32768 ", 38},
  };
  const std::string title = "TALVO RECORDS CONFIGURATION";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numberText);
    Screen screen({20, 10});
    screen.clearScreen();
    // Set after the clear, so green marks what the calls below write, including the 25 blanks of
    // tabTo, while the cleared cells stay light grey.
    screen.setColors(2, 0, 0);
    screen.tabTo(26);
    screen.printText("TROOP");
    screen.printNumber(c.troop);
    screen.printText(title);
    screen.endLine();

    // For the number 0 this is 34 + 27 - 1 = 60, the last column of the title; column 61 onward
    // must be untouched.
    const int end = c.titleColumn + static_cast<int>(title.size()) - 1;
    EXPECT_EQ(rowText(screen, 1, 1, end), std::string(25, ' ') + "TROOP" + c.numberText + title);
    EXPECT_EQ(rowAttribute(screen, 1, 1, end), kGreen);
    EXPECT_TRUE(rowBlank(screen, 1, end + 1));
    EXPECT_EQ(rowAttribute(screen, 1, end + 1), console::kLightGreyOnBlack);
    for (int row = 2; row <= kRows; ++row) {
      EXPECT_TRUE(rowBlank(screen, row)) << "row " << row;
      EXPECT_EQ(rowAttribute(screen, row), console::kLightGreyOnBlack) << "row " << row;
    }
    EXPECT_EQ(screen.cursor(), (CursorPosition{2, 1}));
  }
}

// An item of up to 80 characters that does not fit in the rest of the row moves whole to the next
// one: 8 at column 75 would reach column 82. An item longer than a row cannot fit anywhere, so it
// starts where the cursor is: 100 at column 50 puts 31 characters in row 5 and 69 in row 6,
// leaving the cursor in column 70.
TEST_F(MarkedScreen, FitRule) {
  struct Case {
    const char* name;
    int column;
    std::size_t length;
    CursorPosition firstCharacter;  // where the item starts
    CursorPosition cursorAfter;
  } const cases[] = {
      {"8 at column 75 moves to the next row", 75, 8, {6, 1}, {6, 9}},
      {"8 at column 73 fits", 73, 8, {5, 73}, {6, 1}},
      {"80 at column 1 fits", 1, 80, {5, 1}, {6, 1}},
      {"80 at column 2 moves", 2, 80, {6, 1}, {7, 1}},
      {"100 at column 50 runs on", 50, 100, {5, 50}, {6, 70}},
      {"81 at column 1 runs on", 1, 81, {5, 1}, {6, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(5, c.column);
    std::string text(c.length, 'x');
    // A distinct first character shows where the item starts; the rest would look the same in
    // either row.
    text.front() = '<';
    screen.printText(text);
    EXPECT_EQ(screen.cell(c.firstCharacter.row, c.firstCharacter.column).character, '<');
    EXPECT_EQ(screen.cursor(), c.cursorAfter);
  }
}

// While a scroll is owed an item counts from column 1: a full row fits.
TEST_F(MarkedScreen, FitRuleWithAScrollOwed) {
  // The "x" leaves the cursor at {24, 1} with a scroll owed. Printing carries that scroll out
  // first, then the 80 characters fill the new row 24 and owe another. Only the scroll already
  // done is counted, hence 1 and not 2.
  place(24, 80);
  screen.writeChars("x");
  screen.printText(std::string(80, 'y'));
  EXPECT_EQ(screen.cell(23, 80).character, 'x');
  EXPECT_EQ(rowText(screen, 24), std::string(80, 'y'));
  EXPECT_TRUE(console::ScreenProbe::scrollOwed(screen));
  EXPECT_EQ(screen.takeChanges(), (ScreenChanges{.clearedIn = std::nullopt, .scrolls = 1}));
}

// The full row has already wrapped the cursor to row 6, so the line end moves on to row 7. Row 6
// keeps its marker because neither step writes there.
TEST_F(MarkedScreen, FullRowThenEndLineLeavesAnEmptyRow) {
  place(5, 1);
  screen.printText(std::string(80, 'x'));
  screen.endLine();
  screen.printText("next");
  EXPECT_EQ(rowText(screen, 6), std::string(1, marker(6)) + std::string(79, ' '));
  EXPECT_EQ(rowText(screen, 7, 1, 4), "next");
}

// Column 80 is the place where a stray character or an early wrap would show at once as a moved
// cursor.
TEST_F(MarkedScreen, EmptyItemPrintsNothing) {
  place(5, 80);
  screen.printText("");
  EXPECT_EQ(screen.cursor(), (CursorPosition{5, 80}));
  EXPECT_TRUE(rowBlank(screen, 5, 2));
}

// The blanks around the digits count towards the fit: seven characters from column 75 would end in
// column 81, so the whole text moves to row 6.
TEST_F(MarkedScreen, PrintNumberFitsItsWholeText) {
  place(5, 75);
  screen.printNumber(12345);  // " 12345 " needs columns 75 to 81
  EXPECT_EQ(rowText(screen, 6, 1, 7), " 12345 ");
  EXPECT_TRUE(rowBlank(screen, 5, 2));
}

// The error has to come before any output or cursor move, so row 5, row 6 and the cursor are as
// they were.
TEST_F(MarkedScreen, PrintNumberNotFiniteWritesNothing) {
  place(5, 75);
  EXPECT_EQ(testing_support::numberRaisedBy(
                [&] { screen.printNumber(std::numeric_limits<float>::infinity()); }),
            errors::ErrorNumber::kOverflow);
  EXPECT_EQ(screen.cursor(), (CursorPosition{5, 75}));
  EXPECT_TRUE(rowBlank(screen, 5, 2));
  EXPECT_TRUE(rowBlank(screen, 6, 2));
}

// The next output carries out the owed scroll before it acts, even if it draws nothing. The cursor
// already reads {24, 1} while the scroll is owed, so cursor up leads to {23, 1} and a bell leaves
// it in place.
TEST_F(MarkedScreen, LastCharacterInColumn80OfRow24OwesTheScroll) {
  struct Case {
    const char* name;
    std::string next;
    CursorPosition cursorAfter;
  } const cases[] = {
      {"a glyph", "y", {24, 2}},
      {"a bell", "\x07", {24, 1}},
      {"cursor up", "\x1e", {23, 1}},
      {"home", "\x0b", {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(24, 80);
    screen.writeChars("x");
    EXPECT_TRUE(console::ScreenProbe::scrollOwed(screen));
    EXPECT_EQ(screen.cursor(), (CursorPosition{24, 1}));
    EXPECT_EQ(screen.cell(24, 80).character, 'x');
    EXPECT_EQ(screen.cell(1, 1).character, 'A');
    // An owed scroll is not yet a change, so the record is empty here. Taking the record does not
    // settle the debt: the scroll still happens and is counted after the next output.
    EXPECT_EQ(screen.takeChanges(), ScreenChanges{});

    screen.writeChars(c.next);
    EXPECT_FALSE(console::ScreenProbe::scrollOwed(screen));
    expectScrolledOnce();
    EXPECT_EQ(screen.cell(23, 80).character, 'x');
    EXPECT_EQ(screen.cursor(), c.cursorAfter);
    const ScreenChanges changes = screen.takeChanges();
    EXPECT_FALSE(changes.clearedIn.has_value());
    EXPECT_EQ(changes.scrolls, 1);
  }
}

// The line end first pays the owed scroll and then, being on row 24, scrolls once more for itself,
// which carries the "x" from row 24 to row 22.
TEST_F(MarkedScreen, OwedScrollThenLineEndScrollsTwice) {
  place(24, 80);
  screen.writeChars("x");
  screen.endLine();
  EXPECT_EQ(screen.cell(22, 80).character, 'x');
  EXPECT_EQ(screen.cursor(), (CursorPosition{24, 1}));
  EXPECT_EQ(screen.takeChanges(), (ScreenChanges{.clearedIn = std::nullopt, .scrolls = 2}));
}

// Only the last character of an output leaves a scroll owed. Here "y" follows in the same call, so
// the scroll is done as soon as "y" needs its place.
TEST_F(MarkedScreen, WrapInsideOneOutputScrollsAtOnce) {
  place(24, 80);
  screen.writeChars("xy");
  EXPECT_FALSE(console::ScreenProbe::scrollOwed(screen));
  expectScrolledOnce();
  EXPECT_EQ(rowText(screen, 23, 80, 80), "x");
  EXPECT_EQ(rowText(screen, 24, 1, 2), "y ");
  EXPECT_EQ(screen.cursor(), (CursorPosition{24, 2}));
}

// The scroll is dropped, not postponed: the later "z" does not bring it back, and no change is
// recorded.
TEST_F(MarkedScreen, PlaceCursorCancelsTheOwedScroll) {
  place(24, 80);
  screen.writeChars("x");
  place(4, 1);
  screen.writeChars("z");
  EXPECT_FALSE(console::ScreenProbe::scrollOwed(screen));
  EXPECT_EQ(screen.cell(1, 1).character, 'A');
  EXPECT_EQ(screen.cell(24, 80).character, 'x');
  EXPECT_EQ(screen.cell(4, 1).character, 'z');
  EXPECT_EQ(screen.takeChanges(), ScreenChanges{});
}

// The record holds the clear alone, with no scroll counted.
TEST_F(MarkedScreen, ClearScreenCancelsTheOwedScroll) {
  place(24, 80);
  screen.writeChars("x");
  screen.clearScreen();
  EXPECT_FALSE(console::ScreenProbe::scrollOwed(screen));
  EXPECT_EQ(screen.takeChanges(), (ScreenChanges{.clearedIn = console::kLightGreyOnBlack}));
}

// "ab" fills columns 79 and 80 of row 25. "c" does not wrap to row 1 or push row 25 up: rows 1-24
// scroll and it lands at the start of row 24.
TEST_F(MarkedScreen, PastColumn80OfRow25ScrollsTheArea) {
  place(25, 79);
  screen.writeChars("abc");
  expectScrolledOnce();
  EXPECT_EQ(rowText(screen, 25, 79, 80), "ab");
  EXPECT_EQ(rowText(screen, 24, 1, 2), "c ");
  EXPECT_EQ(screen.cursor(), (CursorPosition{24, 2}));
}

// The same debt as in row 24, with one difference once it is paid: the "a" stays in row 25,
// because that row does not scroll.
TEST_F(MarkedScreen, Column80OfRow25AsLastCharacterOwesTheScroll) {
  place(25, 80);
  screen.writeChars("a");
  EXPECT_TRUE(console::ScreenProbe::scrollOwed(screen));
  EXPECT_EQ(screen.cell(1, 1).character, 'A');
  screen.writeChars("b");
  expectScrolledOnce();
  EXPECT_EQ(screen.cell(25, 80).character, 'a');
  EXPECT_EQ(screen.cell(24, 1).character, 'b');
}

// From either row the cursor ends at {24, 1}. The row that the scroll brings in is blanked in the
// current colours, not in those of the earlier clear.
TEST_F(MarkedScreen, EndLineOnTheLastRowsScrolls) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    SetUp();
    screen.setColors(14, 1, 0);
    place(row, 40);
    screen.endLine();
    expectScrolledOnce();
    EXPECT_TRUE(rowBlank(screen, 24));
    EXPECT_EQ(rowAttribute(screen, 24), kYellowOnBlue);
    EXPECT_EQ(screen.cursor(), (CursorPosition{24, 1}));
  }
}

// A line end only moves the cursor; "bc", at and after the cursor, is not erased.
TEST_F(MarkedScreen, EndLineKeepsTheRestOfTheRow) {
  place(5, 1);
  screen.writeChars("abc");
  place(5, 2);
  screen.endLine();
  EXPECT_EQ(rowText(screen, 5, 1, 3), "abc");
  EXPECT_EQ(screen.cursor(), (CursorPosition{6, 1}));
}

// Rows 1-25 and columns 1-80 are accepted. A refused call changes nothing, so the cursor stays at
// {24, 1}, where the "x" left it, and the scroll is still owed.
TEST(ScreenPlaceCursor, RangeOfRowsAndColumns) {
  struct Case {
    std::int16_t row;
    std::int16_t column;
    bool valid;
  } const cases[] = {
      {25, 1, true}, {1, 80, true},  {1, 1, true},   {0, 1, false},  {26, 1, false},
      {1, 0, false}, {1, 81, false}, {-1, 1, false}, {0, 81, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    Screen screen({24, 80});
    screen.writeChars("x");  // owes a scroll, which only a valid call cancels
    if (c.valid) {
      screen.placeCursor(c.row, c.column);
      EXPECT_EQ(screen.cursor(), (CursorPosition{c.row, c.column}));
      EXPECT_FALSE(console::ScreenProbe::scrollOwed(screen));
    } else {
      expectInvalidValue([&] { screen.placeCursor(c.row, c.column); });
      EXPECT_EQ(screen.cursor(), (CursorPosition{24, 1}));
      EXPECT_TRUE(console::ScreenProbe::scrollOwed(screen));
    }
  }
}

// Foreground, background and border are checked and applied one after another, so a bad value
// stops the call but keeps the steps before it. From 0xCE, setColors(2, 16, 0) has already set
// foreground 2 and dropped the blink when 16 is refused, which leaves 0x42. A foreground from 16
// up sets the blink bit 0x80, and the background uses its low three bits: 9 becomes 1 and 12
// becomes 4.
TEST(ScreenSetColors, StepsTakeEffectInOrder) {
  struct Case {
    const char* name;
    std::int16_t foreground, background, border;
    bool valid;
    std::uint8_t attribute;
    int borderColor;
  } const cases[] = {
      {"green on blue blinking", 18, 1, 0, true, 0x92, 0},
      {"background 9 is blue", 7, 9, 0, true, 0x17, 0},
      {"border 15", 7, 0, 15, true, 0x07, 15},
      {"16 is black, blinking", 16, 0, 0, true, 0x80, 0},
      {"31 and 15 give attribute 0xFF", 31, 15, 0, true, 0xFF, 0},
      {"15 and 8: white on black, no blink", 15, 8, 0, true, 0x0F, 0},
      {"foreground 32 changes nothing", 32, 0, 0, false, 0xCE, 5},
      {"foreground -1 changes nothing", -1, 0, 0, false, 0xCE, 5},
      {"background 16: foreground already green", 2, 16, 0, false, 0x42, 5},
      {"border 16: colours already changed", 2, 0, 16, false, 0x02, 5},
      {"border -1: blink dropped, background 12 is red", 3, 12, -1, false, 0x43, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // 30 is 16 + 14, so the attribute is 0x80 + 0x40 + 0x0E = 0xCE. Each part is nonzero, so a
    // refused call shows which parts it left alone.
    screen.setColors(30, 4, 5);  // blinking yellow on red, border 5
    ASSERT_EQ(screen.currentAttribute(), 0xCE);
    if (c.valid) {
      screen.setColors(c.foreground, c.background, c.border);
    } else {
      expectInvalidValue([&] { screen.setColors(c.foreground, c.background, c.border); });
    }
    EXPECT_EQ(screen.currentAttribute(), c.attribute);
    EXPECT_EQ(console::ScreenProbe::borderColor(screen), c.borderColor);
  }
}

// A cell takes its attribute when it is written; later colour changes do not reach it. resetColors
// leaves the border at 3.
TEST(ScreenSetColors, CellsKeepTheirColoursAndResetIsLightGrey) {
  Screen screen;
  screen.clearScreen();
  screen.setColors(14, 1, 3);
  screen.writeChars("a");
  screen.resetColors();
  screen.writeChars("b");
  EXPECT_EQ(screen.cell(1, 1).attribute, kYellowOnBlue);
  EXPECT_EQ(screen.cell(1, 2).attribute, console::kLightGreyOnBlack);
  EXPECT_EQ(console::ScreenProbe::borderColor(screen), 3);
}

// Blanks are written up to the column before the target. If the cursor is at or past the target, a
// new line comes first, so even 1 at column 1 moves to row 6. Targets over 80 are reduced by whole
// rows: 107 gives 27 and 256 gives 256 - 240 = 16. 257 gives 1, not 17, as do 0 and negative
// values.
TEST_F(MarkedScreen, TabTo) {
  struct Case {
    const char* name;
    std::int16_t n;
    int startColumn;
    CursorPosition cursorAfter;
  } const cases[] = {
      {"26 at column 1", 26, 1, {5, 26}},
      {"26 at column 26 starts a new line", 26, 26, {6, 26}},
      {"26 at column 30 starts a new line", 26, 30, {6, 26}},
      {"1 at column 1", 1, 1, {6, 1}},
      {"1 at column 40", 1, 40, {6, 1}},
      {"0 is 1", 0, 10, {6, 1}},
      {"-3 is 1", -3, 10, {6, 1}},
      {"257 is 1", 257, 10, {6, 1}},
      {"81 aims at column 1", 81, 10, {6, 1}},
      {"107 aims at column 27", 107, 1, {5, 27}},
      {"256 aims at column 16", 256, 1, {5, 16}},
      {"80 fills to column 80", 80, 2, {5, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(5, c.startColumn);
    // The cleared cells are spaces too, so only a different colour tells the blanks written by
    // tabTo from those already there.
    screen.setColors(14, 1, 0);
    screen.tabTo(c.n);
    EXPECT_EQ(screen.cursor(), c.cursorAfter);
    const int row = c.cursorAfter.row;
    // On row 5 the blanks begin at the starting column; after a new line they begin at column 1.
    // With target column 1 there are no blanks, and the check below skips the empty range.
    const int first = row == 5 ? c.startColumn : 1;
    if (c.cursorAfter.column > first) {
      EXPECT_TRUE(rowBlank(screen, row, first, c.cursorAfter.column - 1));
      EXPECT_EQ(rowAttribute(screen, row, first, c.cursorAfter.column - 1), kYellowOnBlue);
    }
    // Nothing at or after the target is written.
    EXPECT_EQ(rowAttribute(screen, row, c.cursorAfter.column), console::kLightGreyOnBlack);
  }
}

// With a scroll owed, the scroll comes first and the blanks count from
// column 1 of the new row 24.
TEST_F(MarkedScreen, TabToWithAScrollOwed) {
  place(24, 80);
  screen.writeChars("x");
  screen.tabTo(26);
  expectScrolledOnce();
  EXPECT_TRUE(rowBlank(screen, 24, 1, 25));
  EXPECT_EQ(screen.cursor(), (CursorPosition{24, 26}));
}

// Tab stops are at columns 1, 9, 17 and so on to 73. The tab writes blanks over the cells it
// passes; from column 73 or later it fills the row to column 80 and wraps.
TEST_F(MarkedScreen, TabCharacter) {
  struct Case {
    int row;
    int column;
    CursorPosition cursorAfter;
  } const cases[] = {
      {5, 1, {5, 9}},   {5, 8, {5, 9}},  {5, 9, {5, 17}},
      {5, 72, {5, 73}}, {5, 73, {6, 1}}, {5, 80, {6, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column);
    SetUp();
    place(c.row, c.column);
    screen.writeChars("\t");
    EXPECT_EQ(screen.cursor(), c.cursorAfter);
    const int last = c.cursorAfter.row == c.row ? c.cursorAfter.column - 1 : kColumns;
    EXPECT_TRUE(rowBlank(screen, c.row, c.column, last));
    EXPECT_TRUE(screen.cell(c.row, last).known);
  }
}

// The first tab fills columns 73-80 and so owes a scroll like a character in column 80. The second
// pays it, then runs from column 1 to column 9, where "y" lands.
TEST_F(MarkedScreen, TabFromColumn73OfRow24ActsAsColumn80) {
  place(24, 73);
  screen.writeChars("\t");
  EXPECT_TRUE(console::ScreenProbe::scrollOwed(screen));
  EXPECT_EQ(screen.cell(1, 1).character, 'A');
  screen.writeChars("\ty");
  expectScrolledOnce();
  EXPECT_EQ(screen.cell(24, 9).character, 'y');
}

// Moving right wraps between rows but stops at column 80 of rows 24 and 25, and moving down stops
// at row 24, so neither scrolls. Line feed and carriage return each end the line.
TEST(ScreenCursorCodes, EdgeRules) {
  struct Case {
    const char* name;
    char code;
    CursorPosition start;
    CursorPosition expected;
  } const cases[] = {
      {"right", 28, {3, 5}, {3, 6}},
      {"right wraps", 28, {3, 80}, {4, 1}},
      {"right stays at 24,80", 28, {24, 80}, {24, 80}},
      {"right stays at 25,80", 28, {25, 80}, {25, 80}},
      {"left", 29, {3, 5}, {3, 4}},
      {"left at 1,1 does nothing", 29, {1, 1}, {1, 1}},
      {"left at 5,1 goes to 4,80", 29, {5, 1}, {4, 80}},
      {"left at 25,1 goes to 24,80", 29, {25, 1}, {24, 80}},
      {"up", 30, {3, 5}, {2, 5}},
      {"up on row 1 does nothing", 30, {1, 5}, {1, 5}},
      {"up from row 25", 30, {25, 5}, {24, 5}},
      {"down", 31, {23, 5}, {24, 5}},
      {"down on row 24 does nothing", 31, {24, 5}, {24, 5}},
      {"down on row 25 does nothing", 31, {25, 5}, {25, 5}},
      {"home", 11, {10, 10}, {1, 1}},
      {"line feed", 10, {5, 40}, {6, 1}},
      {"carriage return", 13, {5, 40}, {6, 1}},
      {"bell", 7, {5, 40}, {5, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.start);
    screen.writeChars(std::string(1, c.code));
    EXPECT_EQ(screen.cursor(), c.expected);
    // The screen is not cleared beforehand, so a cell that a code wrote would turn known. ASSERT
    // stops at the first such cell instead of reporting up to 2000.
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        ASSERT_FALSE(screen.cell(row, column).known) << row << "," << column;
      }
    }
  }
}

// Bells add up across calls until the record is taken, which sets the count back to zero.
TEST(ScreenCursorCodes, BellsAreCounted) {
  Screen screen;
  screen.writeChars("\a\a");
  screen.writeChars("\a");
  EXPECT_EQ(screen.takeChanges().bells, 3);
  EXPECT_EQ(screen.takeChanges().bells, 0);
}

// Unlike a scroll, the clear includes row 25. Sent as a character, it uses the current colours and
// puts the cursor at {1, 1}.
TEST_F(MarkedScreen, FormFeedClearsEveryRow) {
  place(25, 40);
  screen.setColors(14, 1, 0);
  screen.writeChars("\x0c");
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_TRUE(rowBlank(screen, row)) << "row " << row;
    EXPECT_EQ(rowAttribute(screen, row), kYellowOnBlue) << "row " << row;
  }
  EXPECT_EQ(screen.cursor(), (CursorPosition{1, 1}));
  EXPECT_EQ(screen.takeChanges(), (ScreenChanges{.clearedIn = kYellowOnBlue}));
}

TEST(ScreenGlyphs, EveryOtherCodeIsWrittenAndMovesOneColumn) {
  // Left out are 7, 9 to 13 and 28 to 31, which act as controls. Code 8 is drawn like any glyph
  // and does not move back.
  std::vector<int> codes = {0, 1, 2, 3, 4, 5, 6, 8, 32, 65, 126, 127, 128, 176, 255};
  for (int code = 14; code <= 27; ++code) codes.push_back(code);
  for (int code : codes) {
    SCOPED_TRACE(code);
    Screen screen({5, 10});
    // The explicit length keeps code 0 as a character; a string made from a C literal would end
    // there.
    screen.writeChars(std::string(1, static_cast<char>(code)));
    // Codes from 128 up must come back as positive numbers, 255 as 255 and not -1.
    EXPECT_EQ(screen.cell(5, 10).character, code);
    EXPECT_TRUE(screen.cell(5, 10).known);
    EXPECT_EQ(screen.cursor(), (CursorPosition{5, 11}));
  }
}

// A clear wipes out the scrolls before it, scrolls after it count, bells
// always count; the clear's colours are those of the last clear.
TEST_F(MarkedScreen, ChangesKeepOnlyWhatFollowsTheLastClear) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and get the screen as
    // an argument.
    void (*run)(Screen&);
    ScreenChanges expected;
  } const cases[] = {
      {"glyphs and cursor moves change nothing structural",
       [](Screen& s) {
         s.placeCursor(3, 3);
         s.writeChars("abc\x1c\x1e");
       },
       {}},
      {"scrolls only",
       [](Screen& s) {
         s.placeCursor(24, 1);
         // Each of the three codes is a line end of its own on row 24; "\r\n" is not joined into
         // one, so three scrolls result.
         s.writeChars("\r\n\r");
       },
       {.clearedIn = std::nullopt, .scrolls = 3}},
      {"scrolls and a bell, a clear, one scroll",
       [](Screen& s) {
         s.setColors(2, 0, 0);
         s.placeCursor(24, 1);
         // Two scrolls and a bell before the clear: the scrolls drop out of the record, the bell
         // stays.
         s.writeChars("\r\a\r");
         s.setColors(1, 7, 0);
         s.clearScreen();
         s.placeCursor(24, 1);
         s.endLine();
       },
       {.clearedIn = 0x71, .scrolls = 1, .bells = 1}},
      {"two clears: the colours of the last",
       [](Screen& s) {
         s.setColors(14, 1, 0);
         s.clearScreen();
         s.placeCursor(24, 1);
         s.endLine();
         s.setColors(1, 7, 0);
         // A form feed counts as a clear just as clearScreen does, so it replaces the earlier
         // colours and wipes out the scroll before it.
         s.writeChars("\x0c");
       },
       {.clearedIn = 0x71}},
      {"bells on both sides of a clear",
       [](Screen& s) {
         s.writeChars("\a");
         s.clearScreen();
         s.writeChars("\a\a");
       },
       {.clearedIn = console::kLightGreyOnBlack, .bells = 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.run(screen);
    EXPECT_EQ(screen.takeChanges(), c.expected);
    EXPECT_EQ(screen.takeChanges(), ScreenChanges{});  // taken, so a fresh start
  }
}

// Before the first clear the rows are the terminal's, the one a scroll
// brings too (blank in the terminal's colours); after it, every row is the
// program's, blanked in the current colours.
TEST(ScreenScroll, UnknownCellsMoveUpUnknown) {
  // The carriage return on row 24 scrolls, so the "a" arrives in row 23 still known, and row 22
  // receives the unknown cells of row 23.
  Screen screen({24, 1});
  screen.writeChars("a\r");
  EXPECT_TRUE(screen.cell(23, 1).known);
  EXPECT_EQ(screen.cell(23, 1).character, 'a');
  EXPECT_FALSE(screen.cell(22, 1).known);
  EXPECT_FALSE(screen.cell(24, 1).known);
  EXPECT_FALSE(screen.cell(24, 80).known);
  EXPECT_FALSE(screen.cell(25, 1).known);

  screen.clearScreen();
  // Changed after the clear, so 0x12 in the new row 24 can only come from the scroll's own
  // blanking.
  screen.setColors(2, 1, 0);
  screen.placeCursor(24, 1);
  screen.writeChars("\r");
  EXPECT_EQ(screen.cell(24, 1), (console::Cell{' ', 0x12, true}));
  EXPECT_EQ(screen.cell(24, 80), (console::Cell{' ', 0x12, true}));
}

// The failure report is plain character output: no fit rule, no line end.
TEST_F(MarkedScreen, FailureReportLayout) {
  // Number texts carry a blank on both sides, which gives the two spaces after 53. The lengths 5 +
  // 4 + 12 + 5 make 26 columns, so the cursor ends in column 27.
  place(5, 30);
  screen.setColors(2, 0, 0);
  screen.resetColors();
  screen.endLine();
  screen.writeChars("Error");
  screen.writeChars(console::formatNumber(53).view());
  screen.writeChars(" at pgm-ctr:");
  screen.writeChars(console::formatNumber(577).view());
  EXPECT_EQ(rowText(screen, 6, 1, 26), "Error 53  at pgm-ctr: 577 ");
  EXPECT_EQ(rowAttribute(screen, 6, 1, 26), console::kLightGreyOnBlack);
  EXPECT_EQ(screen.cursor(), (CursorPosition{6, 27}));
}

}  // namespace
