#include "protocol/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.hpp"
#include "protocol/cp437.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using console::Screen;
using protocol::Renderer;
using protocol::RenderOptions;
using testing_support::VtermScreen;

// The emulator's palette index for each PC colour number, written out by
// name rather than derived: PC blue is 1, ANSI blue is 4.
constexpr std::array<int, 16> kPaletteOfPc{
    0,   // black
    4,   // blue
    2,   // green
    6,   // cyan
    1,   // red
    5,   // magenta
    3,   // brown (ANSI yellow)
    7,   // light grey
    8,   // dark grey
    12,  // light blue
    10,  // light green
    14,  // light cyan
    9,   // light red
    13,  // light magenta
    11,  // yellow
    15,  // white
};

std::string region(int rows) {
  return "\x1b[1;" + std::to_string(std::min(rows, 24)) + "r\x1b[?7l";
}

class RenderTest : public ::testing::Test {
 protected:
  explicit RenderTest(RenderOptions options = {}, int rows = 25, int columns = 80,
                      testing_support::TerminalQuirks quirks = {})
      : term_(rows, columns), renderer_(options) {
    term_.setQuirks(quirks);
    // What the terminal layer sends at the take-over.
    term_.feed(region(rows));
  }

  // One frame: the renderer's bytes go to the emulator.
  std::string present() {
    std::string out;
    renderer_.render(screen_, out);
    term_.feed(out);
    return out;
  }

  void write(int row, int column, std::string_view text) {
    screen_.placeCursor(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
    screen_.writeChars(text);
  }

  // Every cell the model knows, inside the window, shows on the emulator
  // with its glyph and colours; the cursor is where the model has it.
  void expectEmulatorMatchesModel() {
    const int rows = std::min(term_.rows(), console::kRows);
    const int columns = std::min(term_.columns(), console::kColumns);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const console::Cell& model = screen_.cell(row, column);
        if (!model.known) continue;
        const auto shown = term_.cell(row, column);
        const char32_t glyph =
            model.character == 0 ? U' ' : protocol::cp437ToUnicode(model.character);
        // A blank shows no foreground or blink, so terminals may differ there.
        const bool blank = glyph == U' ';
        if (shown.character != glyph ||
            shown.background != kPaletteOfPc[console::backgroundOf(model.attribute)] ||
            (!blank && shown.foreground != kPaletteOfPc[console::foregroundOf(model.attribute)]) ||
            (!blank && shown.blink != console::blinkOf(model.attribute))) {
          ADD_FAILURE() << "cell " << row << ";" << column << " shows U+" << std::hex
                        << static_cast<std::uint32_t>(shown.character) << std::dec << " fg "
                        << shown.foreground << " bg " << shown.background << " blink "
                        << shown.blink << "; the model holds code " << int{model.character}
                        << " attribute " << int{model.attribute};
          return;
        }
      }
    }
    expectCursorMatchesModel();
  }

  void expectCursorMatchesModel() {
    const bool inside =
        screen_.cursor().row <= term_.rows() && screen_.cursor().column <= term_.columns();
    if (screen_.cursorVisible() && inside) {
      EXPECT_TRUE(term_.cursorVisible());
      EXPECT_EQ(term_.cursorRow(), screen_.cursor().row);
      EXPECT_EQ(term_.cursorColumn(), screen_.cursor().column);
    } else {
      EXPECT_FALSE(term_.cursorVisible());
    }
  }

  VtermScreen term_;
  Screen screen_;
  Renderer renderer_;
};

TEST_F(RenderTest, ColoursFollowThePcNumbering) {
  struct Case {
    std::int16_t foreground, background;  // as setColors takes them
    int expectedForeground, expectedBackground;
    bool blink;
  };
  std::vector<Case> cases;
  for (std::int16_t pc = 0; pc < 16; ++pc) cases.push_back({pc, 0, kPaletteOfPc[pc], 0, false});
  for (std::int16_t pc = 0; pc < 8; ++pc) cases.push_back({7, pc, 7, kPaletteOfPc[pc], false});
  cases.push_back({6 + 16, 1, 3, 4, true});  // blinking brown on blue
  cases.push_back({0, 0, 0, 0, false});      // attribute 0x00: black on black, still explicit
  cases.push_back({31, 15, 15, 7, true});    // attribute 0xFF: blinking white on light grey

  for (std::size_t i = 0; i < cases.size(); ++i) {
    screen_.setColors(cases[i].foreground, cases[i].background, 0);
    write(static_cast<int>(i / 20) + 1, static_cast<int>(i % 20) * 2 + 1, "#");
  }
  present();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const auto cell = term_.cell(static_cast<int>(i / 20) + 1, static_cast<int>(i % 20) * 2 + 1);
    EXPECT_EQ(cell.character, U'#');
    EXPECT_EQ(cell.foreground, cases[i].expectedForeground);
    EXPECT_EQ(cell.background, cases[i].expectedBackground);
    EXPECT_EQ(cell.blink, cases[i].blink);
    EXPECT_FALSE(cell.bold);
    EXPECT_FALSE(cell.defaultForeground);
    EXPECT_FALSE(cell.defaultBackground);
  }
}

TEST_F(RenderTest, TitleLineAfterAClear) {
  term_.feed("\x1b[3;1Hwhat the shell left behind");
  screen_.clearScreen();
  screen_.setColors(2, 0, 0);
  screen_.tabTo(26);
  screen_.printText("TROOP");
  screen_.printNumber(7.0F);
  screen_.printText("TALVO RECORDS CONFIGURATION");
  screen_.endLine();
  present();

  EXPECT_EQ(term_.rowText(1),
            std::string(25, ' ') + "TROOP 7 TALVO RECORDS CONFIGURATION" + std::string(20, ' '));
  EXPECT_EQ(term_.rowText(3), std::string(80, ' '));
  EXPECT_EQ(term_.cell(1, 1).background, 0);  // the tab's blanks, green on black
  EXPECT_EQ(term_.cell(1, 26).foreground, 2);
  EXPECT_EQ(term_.cell(1, 60).foreground, 2);
  EXPECT_EQ(term_.cell(25, 80).background, 0);
  EXPECT_FALSE(term_.cursorVisible());
  expectEmulatorMatchesModel();
}

TEST_F(RenderTest, ClearFillsTheWindowInTheAttributeOfTheClear) {
  term_.feed("\x1b[1;1Hold\x1b[25;75Hstale");
  screen_.setColors(14, 1, 0);
  screen_.clearScreen();
  screen_.setColors(7, 0, 0);
  write(25, 80, "Z");  // bottom-right cell: nothing scrolls
  present();

  for (auto [row, column] : {std::pair{1, 1}, {13, 40}, {24, 80}, {25, 1}}) {
    SCOPED_TRACE(::testing::Message() << row << ";" << column);
    EXPECT_EQ(term_.cell(row, column).character, U' ');
    EXPECT_EQ(term_.cell(row, column).background, 4);
  }
  EXPECT_EQ(term_.rowText(1), std::string(80, ' '));
  EXPECT_EQ(term_.cell(25, 80).character, U'Z');
  EXPECT_EQ(term_.cell(25, 80).background, 0);
  EXPECT_TRUE(term_.scrollback().empty());
  expectEmulatorMatchesModel();
}

TEST_F(RenderTest, ScrollMovesEarlierOutputAndKeepsRow25) {
  for (int row = 1; row <= 25; ++row) {
    term_.feed("\x1b[" + std::to_string(row) + ";1Hline " + std::to_string(row));
  }
  Screen screen({24, 1});
  screen.writeChars("\rnew");
  std::string out;
  renderer_.render(screen, out);
  term_.feed(out);

  EXPECT_EQ(term_.rowText(1).substr(0, 7), "line 2 ");
  EXPECT_EQ(term_.rowText(23).substr(0, 7), "line 24");
  EXPECT_EQ(term_.rowText(24), "new" + std::string(77, ' '));
  EXPECT_EQ(term_.rowText(25).substr(0, 7), "line 25");
}

TEST_F(RenderTest, ScrollRedrawsOnlyTheNewRowInTheModelsColours) {
  screen_.clearScreen();
  for (int row = 1; row <= 24; ++row) write(row, 1, "row " + std::to_string(row));
  screen_.setColors(7, 1, 0);
  write(24, 20, "blue");
  present();

  screen_.setColors(7, 0, 0);
  screen_.endLine();  // from row 24: scrolls
  const std::string out = present();

  // Rows 1-23 move on the terminal; only row 24 is drawn again.
  EXPECT_LT(out.size(), 200U);
  EXPECT_EQ(term_.rowText(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(term_.cell(23, 20).character, U'b');
  EXPECT_EQ(term_.cell(23, 20).background, 4);
  EXPECT_EQ(term_.cell(24, 20).background, 0);  // the index had blanked it in blue
  EXPECT_EQ(term_.rowText(24), std::string(80, ' '));
  expectEmulatorMatchesModel();
}

// Before the first clear the rows are the terminal's: a report at the
// bottom scrolls in a row in the terminal's own colours and colours only
// its own text, as it does higher up, whatever colours were in force.
TEST_F(RenderTest, ScrollBeforeTheClearBringsARowInTheTerminalsColours) {
  for (const bool colouredBefore : {false, true}) {
    SCOPED_TRACE(colouredBefore ? "after output in other colours" : "first output");
    VtermScreen term;
    term.feed(region(25));
    for (int row = 1; row <= 25; ++row) {
      term.feed("\x1b[" + std::to_string(row) + "Hline " + std::to_string(row));
    }
    Screen screen({25, 8});
    Renderer renderer({});
    std::string out;
    if (colouredBefore) {
      screen.setColors(7, 1, 0);
      screen.writeChars("!");
      renderer.render(screen, out);
    }
    screen.resetColors();
    screen.endLine();
    screen.writeChars("Error 75  at pgm-ctr: 1 ");
    renderer.render(screen, out);
    term.feed(out);
    EXPECT_EQ(term.rowText(23).substr(0, 8), "line 24 ");
    EXPECT_EQ(term.rowText(24), "Error 75  at pgm-ctr: 1" + std::string(57, ' '));
    EXPECT_EQ(term.cell(24, 1).background, 0);
    EXPECT_EQ(term.cell(24, 24).background, 0);
    EXPECT_TRUE(term.cell(24, 25).defaultBackground);
    EXPECT_TRUE(term.cell(24, 80).defaultBackground);
    EXPECT_EQ(term.rowText(25).substr(0, 8), "line 25" + std::string(colouredBefore ? "!" : " "));
  }
}

TEST_F(RenderTest, Column80DoesNotWrapTheTerminalCursor) {
  screen_.clearScreen();
  write(3, 78, "abcde");  // c lands in column 80, d and e on row 4
  present();
  EXPECT_EQ(term_.rowText(3).substr(77), "abc");
  EXPECT_EQ(term_.rowText(4).substr(0, 3), "de ");

  // The next output goes on from column 80 in its own render.
  write(5, 79, "x");
  present();
  screen_.writeChars("yz");
  present();
  EXPECT_EQ(term_.rowText(5).substr(78), "xy");
  EXPECT_EQ(term_.cell(6, 1).character, U'z');
  expectEmulatorMatchesModel();
}

TEST_F(RenderTest, CursorFollowsTheModel) {
  screen_.clearScreen();
  write(5, 10, "");
  screen_.setCursorVisible(true);
  present();
  EXPECT_TRUE(term_.cursorVisible());
  EXPECT_EQ(term_.cursorRow(), 5);
  EXPECT_EQ(term_.cursorColumn(), 10);

  // Output elsewhere while the cursor shows: it is hidden for the frame.
  write(20, 1, "elsewhere");
  write(5, 10, "");
  const std::string out = present();
  EXPECT_TRUE(out.starts_with("\x1b[?25l"));
  EXPECT_TRUE(out.ends_with("\x1b[?25h"));
  expectEmulatorMatchesModel();

  screen_.setCursorVisible(false);
  present();
  EXPECT_FALSE(term_.cursorVisible());
}

TEST_F(RenderTest, InvalidateResendsTheCursorState) {
  screen_.setCursorVisible(true);
  present();
  term_.feed("\x1b[?25l\x1b[3;3H");
  renderer_.invalidate();
  present();
  expectCursorMatchesModel();

  screen_.setCursorVisible(false);
  present();
  term_.feed("\x1b[?25h");
  renderer_.invalidate();
  present();
  EXPECT_FALSE(term_.cursorVisible());
}

TEST_F(RenderTest, EchoOfOneCharacterIsCheap) {
  screen_.clearScreen();
  write(8, 32, "");
  screen_.setCursorVisible(true);
  present();

  EXPECT_EQ(present(), "");
  screen_.writeChars("a");
  const std::string echo = present();
  EXPECT_EQ(echo.size(), 1U);
  EXPECT_EQ(term_.cell(8, 32).character, U'a');
  expectCursorMatchesModel();

  // Backspace: cursor left, blank, cursor left; the cursor only steps
  // over the cell it erases, so it stays shown.
  screen_.writeChars("\x1d \x1d");
  const std::string erase = present();
  EXPECT_EQ(erase.size(), 3U);
  EXPECT_EQ(term_.cell(8, 32).character, U' ');
  EXPECT_TRUE(term_.cursorVisible());
  expectEmulatorMatchesModel();

  // In column 80 the terminal's cursor stays while the model's goes on.
  write(8, 80, "");
  present();
  screen_.writeChars("b");
  present();
  EXPECT_EQ(term_.cell(8, 80).character, U'b');
  EXPECT_EQ(term_.cursorRow(), 9);
  EXPECT_EQ(term_.cursorColumn(), 1);
  expectEmulatorMatchesModel();
}

TEST_F(RenderTest, SendsNothingThatChangesNothing) {
  screen_.clearScreen();
  write(2, 1, "abc");
  present();
  EXPECT_EQ(present(), "");

  // Same colours, cursor already there: just the glyph.
  screen_.writeChars("d");
  EXPECT_EQ(present(), "d");

  // Rewriting a cell with what it holds is no change.
  write(2, 1, "a");
  EXPECT_EQ(present(), "");

  // New colours, no move.
  write(2, 5, "");
  screen_.setColors(4, 0, 0);
  screen_.writeChars("e");
  std::string expected;
  renderer_.appendAttributeSequence(0x04, expected);
  EXPECT_EQ(present(), expected + "e");
  expectEmulatorMatchesModel();
}

TEST_F(RenderTest, BellPerCode7) {
  screen_.writeChars("\a\a");
  present();
  EXPECT_EQ(term_.bells(), 2);
  present();
  EXPECT_EQ(term_.bells(), 2);
}

// How often `needle` occurs in `text`, and where first (npos when never).
std::pair<int, std::size_t> occurrences(std::string_view text, std::string_view needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return {count, text.find(needle)};
}

// A terminal without background-colour erase (GNU screen by default) erases
// in its default colours: a clear writes blanks in the clear's colours
// over the window's part of the screen, once, and the terminal's erase
// still takes what lies beyond.
TEST(RenderWithoutBackgroundErase, ClearWritesBlanksInTheClearsColours) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, {30, 100}, {20, 60}}) {
    SCOPED_TRACE(::testing::Message() << rows << "x" << columns);
    VtermScreen term(rows, columns);
    term.setQuirks({.noBackgroundColorErase = true});
    term.feed(region(rows) + "\x1b[1;1Hold\x1b[" + std::to_string(rows) + ";" +
              std::to_string(columns - 5) + "Hstale");
    Screen screen;
    Renderer renderer(
        {.backgroundColorErase = false, .windowRows = rows, .windowColumns = columns});
    screen.setColors(14, 1, 0);
    screen.clearScreen();
    screen.setColors(2, 0, 0);
    screen.tabTo(26);
    screen.printText("TROOP");
    std::string out;
    renderer.render(screen, out);
    term.feed(out);
    const int shownRows = std::min(rows, 25);
    const int shownColumns = std::min(columns, 80);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const auto cell = term.cell(row, column);
        if (row == 1 && column <= 30) continue;  // the title's start
        const bool inside = row <= shownRows && column <= shownColumns;
        ASSERT_EQ(cell.character, U' ') << row << ";" << column;
        if (inside) {
          ASSERT_EQ(cell.background, 4) << row << ";" << column;
        } else {
          ASSERT_TRUE(cell.defaultBackground) << row << ";" << column;
        }
      }
    }
    EXPECT_EQ(term.cell(1, 26).character, U'T');
    EXPECT_EQ(term.cell(1, 1).background, 0);
    EXPECT_EQ(occurrences(out, "\x1b[2J").first, 1);
    EXPECT_LT(out.size(), static_cast<std::size_t>(shownRows * (shownColumns + 8) + 100));

    // The next frame sends only what changed.
    screen.printText("!");
    out.clear();
    renderer.render(screen, out);
    EXPECT_EQ(out, "!");
  }
}

// With autowrap off, some terminals (kitty) keep a wrap pending after a
// write into the window's last column, and a backspace from there does not
// move. The erase of a character there moves absolutely; away from the
// last column an echo stays one byte and an erase three.
TEST(RenderPendingWrap, EraseAfterTheLastColumnMovesAbsolutely) {
  for (const int columns : {80, 60}) {
    SCOPED_TRACE(::testing::Message() << columns << " columns");
    VtermScreen term(25, columns);
    term.setQuirks({.pendingWrap = true});
    term.feed(region(25));
    Screen screen;
    Renderer renderer({.windowRows = 25, .windowColumns = columns});
    screen.clearScreen();
    screen.placeCursor(6, static_cast<std::int16_t>(columns - 3));
    screen.setCursorVisible(true);
    const auto frame = [&](std::string_view chars) {
      screen.writeChars(chars);
      std::string out;
      renderer.render(screen, out);
      term.feed(out);
      return out;
    };
    frame("");
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(frame(key), key);
    frame("d");  // into the last column
    for (int erased = 1; erased <= 4; ++erased) {
      SCOPED_TRACE(::testing::Message() << erased << " erased");
      const std::string out = frame("\x1d \x1d");
      if (erased > 1) {
        EXPECT_EQ(out, "\b \b");
      }
      EXPECT_EQ(term.movesFromPendingWrap(), 0);
      const auto left = static_cast<std::size_t>(4 - erased);
      EXPECT_EQ(term.rowText(6).substr(static_cast<std::size_t>(columns - 4)),
                std::string("abcd").substr(0, left) + std::string(4 - left, ' '));
      EXPECT_TRUE(term.cursorVisible());
      EXPECT_EQ(term.cursorRow(), 6);
      EXPECT_EQ(term.cursorColumn(), columns - erased + 1);
    }
  }
}

// The emulator cannot tell a wasted erase or index from none: the bytes
// show that a frame erases once, before the scrolls that followed the
// clear, and replays none of those the clear wiped out.
TEST(RenderFrameChanges, ClearFirstThenOnlyTheScrollsAfterIt) {
  struct Case {
    const char* name;
    void (*run)(Screen&);
    int erases;
    int indexes;
    int background;  // emulator palette index at row 1, column 1
  } const cases[] = {
      {"scrolls only",
       [](Screen& s) {
         s.placeCursor(24, 1);
         s.writeChars("\r\r\r");
       },
       0, 3, 0},
      {"scrolls, then a clear",
       [](Screen& s) {
         s.placeCursor(24, 1);
         s.writeChars("\r\r");
         s.clearScreen();
       },
       1, 0, 0},
      {"a clear, then scrolls",
       [](Screen& s) {
         s.clearScreen();
         s.placeCursor(24, 1);
         s.writeChars("\r\r");
       },
       1, 2, 0},
      {"two clears: the colours of the last",
       [](Screen& s) {
         s.setColors(7, 4, 0);
         s.clearScreen();
         s.setColors(7, 1, 0);
         s.clearScreen();
       },
       1, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VtermScreen term;
    term.feed(region(25));
    Screen screen;
    Renderer renderer({});
    c.run(screen);
    std::string out;
    renderer.render(screen, out);
    term.feed(out);
    const auto [erases, firstErase] = occurrences(out, "\x1b[2J");
    const auto [indexes, firstIndex] = occurrences(out,
                                                   "\x1b"
                                                   "D");
    EXPECT_EQ(erases, c.erases);
    EXPECT_EQ(indexes, c.indexes);
    if (erases > 0 && indexes > 0) {
      EXPECT_LT(firstErase, firstIndex);
    }
    if (erases > 0) {
      EXPECT_EQ(term.cell(1, 1).background, c.background);
    }
  }
}

TEST_F(RenderTest, CellsNeverWrittenAreLeftAlone) {
  term_.feed("\x1b[10;1H\x1b[31mfrom before\x1b[12;1HXYZ");
  write(2, 1, "mine");
  write(12, 1, "a");
  write(12, 3, "c");  // the Y between stays the terminal's
  present();
  EXPECT_EQ(term_.rowText(10).substr(0, 11), "from before");
  EXPECT_EQ(term_.cell(10, 1).foreground, 1);
  EXPECT_EQ(term_.rowText(2).substr(0, 5), "mine ");
  EXPECT_EQ(term_.rowText(12).substr(0, 3), "aYc");
}

TEST_F(RenderTest, InvalidateRedrawsEverything) {
  screen_.clearScreen();
  screen_.setColors(2, 0, 0);
  write(1, 26, "TROOP 7");
  screen_.setColors(15, 4, 0);
  write(25, 1, "bottom");
  write(6, 1, "");
  screen_.setCursorVisible(true);
  present();

  term_.feed("\x1b[0;31;42m\x1b[2J\x1b[1;1Hscribble\x1b[?25l\x1b[12;12H");
  EXPECT_EQ(present(), "");  // the renderer cannot know
  renderer_.invalidate();
  present();
  expectEmulatorMatchesModel();
  EXPECT_EQ(term_.rowText(1).substr(0, 10), std::string(10, ' '));
}

struct GlyphCase {
  std::uint8_t code;
  char32_t utf8;
  char32_t ascii;
};

class GlyphTest : public ::testing::TestWithParam<bool> {};

TEST_P(GlyphTest, CodePage437) {
  const bool utf8 = GetParam();
  const GlyphCase cases[] = {
      {65, U'A', U'A'},  {126, U'~', U'~'},      {130, U'é', U'?'}, {1, U'☺', U'?'},
      {219, U'█', U'?'}, {127, U'⌂', U'?'},      {0, U' ', U' '},   {196, U'─', U'?'},
      {32, U' ', U' '},  {255, U'\u00A0', U'?'},
  };
  VtermScreen term;
  term.feed(region(25));
  Screen screen;
  Renderer renderer({.utf8 = utf8});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    screen.placeCursor(1, static_cast<std::int16_t>(2 * i + 1));
    screen.writeChars(std::string_view(reinterpret_cast<const char*>(&cases[i].code), 1));
  }
  std::string out;
  renderer.render(screen, out);
  term.feed(out);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "code " << int{cases[i].code});
    const char32_t expected = utf8 ? cases[i].utf8 : cases[i].ascii;
    EXPECT_EQ(term.cell(1, static_cast<int>(2 * i + 1)).character, expected);
  }
  if (!utf8) {
    for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, GlyphTest, ::testing::Bool(),
                         [](const auto& encoding) { return encoding.param ? "Utf8" : "Ascii"; });

class TrueColorRenderTest : public RenderTest {
 protected:
  TrueColorRenderTest() : RenderTest({.trueColor = true}) {}
};

TEST_F(TrueColorRenderTest, ExactVgaPalette) {
  struct Case {
    std::int16_t foreground, background;
    std::uint32_t foregroundRgb, backgroundRgb;
  };
  const Case cases[] = {
      {6, 0, 0xAA5500, 0x000000},  // brown, not dark yellow
      {8, 1, 0x555555, 0x0000AA}, {14, 4, 0xFFFF55, 0xAA0000},
      {9, 7, 0x5555FF, 0xAAAAAA}, {15 + 16, 6, 0xFFFFFF, 0xAA5500},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    screen_.setColors(cases[i].foreground, cases[i].background, 0);
    write(1, static_cast<int>(i) + 1, "x");
  }
  present();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const auto cell = term_.cell(1, static_cast<int>(i) + 1);
    EXPECT_EQ(cell.foregroundRgb, cases[i].foregroundRgb);
    EXPECT_EQ(cell.backgroundRgb, cases[i].backgroundRgb);
    EXPECT_EQ(cell.foreground, -1);  // 24-bit, not a palette entry
  }
  EXPECT_TRUE(term_.cell(1, 5).blink);
}

class SmallWindowRenderTest : public RenderTest {
 protected:
  SmallWindowRenderTest() : RenderTest({.windowRows = 20, .windowColumns = 60}, 20, 60) {}
};

TEST_F(SmallWindowRenderTest, ShowsWhatFitsAndNothingBeyond) {
  screen_.clearScreen();
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += static_cast<char>('0' + i % 40);
  write(1, 1, wide);
  write(20, 60, "a");
  write(20, 61, "b");  // beyond the right edge: would land on column 60
  write(21, 1, "c");   // beyond the bottom: would land on row 20
  write(25, 80, "d");
  present();

  EXPECT_EQ(term_.rowText(1), wide.substr(0, 60));
  EXPECT_EQ(term_.cell(20, 60).character, U'a');
  EXPECT_EQ(term_.cell(20, 1).character, U' ');
  expectEmulatorMatchesModel();

  // A cursor outside the window is not shown; inside it is.
  screen_.setCursorVisible(true);
  write(22, 5, "");
  present();
  EXPECT_FALSE(term_.cursorVisible());
  write(5, 10, "");
  present();
  expectCursorMatchesModel();
  EXPECT_TRUE(term_.cursorVisible());
}

TEST_F(SmallWindowRenderTest, ScrollKeepsTheWindowInStep) {
  screen_.clearScreen();
  for (int row = 1; row <= 24; ++row) write(row, 1, "row " + std::to_string(row));
  present();
  screen_.endLine();
  screen_.writeChars("after");
  present();
  expectEmulatorMatchesModel();
  EXPECT_EQ(term_.rowText(20).substr(0, 7), "row 21 ");
}

// Random screen operations, a frame now and then: the emulator always shows
// what the model holds.
class WideWindowRenderTest : public RenderTest {
 protected:
  WideWindowRenderTest() : RenderTest({.windowRows = 30, .windowColumns = 100}, 30, 100) {}
};

TEST_F(WideWindowRenderTest, UsesOnly25x80AndClearsTheWholeWindow) {
  term_.feed("\x1b[30;95Hbeyond\x1b[2;85Hright");
  screen_.clearScreen();
  write(3, 80, "x");
  present();
  write(3, 80, "y");  // the terminal's cursor went on to column 81 this time
  present();
  EXPECT_EQ(term_.cell(3, 80).character, U'y');
  EXPECT_EQ(term_.cell(3, 81).character, U' ');
  EXPECT_EQ(term_.rowText(30), std::string(100, ' '));
  EXPECT_EQ(term_.rowText(2), std::string(100, ' '));
  expectEmulatorMatchesModel();
}

// A window, and a terminal that may part from the emulator.
struct RandomCase {
  int rows, columns;
  const char* terminal;
  testing_support::TerminalQuirks quirks;
};

class RandomRenderTest : public RenderTest, public ::testing::WithParamInterface<RandomCase> {
 protected:
  RandomRenderTest()
      : RenderTest({.backgroundColorErase = !GetParam().quirks.noBackgroundColorErase,
                    .windowRows = GetParam().rows,
                    .windowColumns = GetParam().columns},
                   GetParam().rows, GetParam().columns, GetParam().quirks) {}
};

TEST_P(RandomRenderTest, OperationsKeepTheTerminalInStep) {
  std::mt19937 random(20240611);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  term_.feed("\x1b[5;5Hearlier output");
  for (int step = 0; step < 3000; ++step) {
    switch (pick(0, 12)) {
      case 0:
        screen_.placeCursor(static_cast<std::int16_t>(pick(1, 25)),
                            static_cast<std::int16_t>(pick(1, 80)));
        break;
      case 1:
        screen_.setColors(static_cast<std::int16_t>(pick(0, 31)),
                          static_cast<std::int16_t>(pick(0, 15)), 0);
        break;
      case 2:
        if (pick(0, 20) == 0) screen_.clearScreen();
        break;
      case 3:
        screen_.setCursorVisible(pick(0, 1) == 1);
        break;
      case 4:
        screen_.endLine();
        break;
      case 5:
        screen_.writeChars(std::string(1, static_cast<char>(pick(28, 31))));
        break;
      case 6:
        if (pick(0, 30) == 0) {
          term_.feed("\x1b[0;35m\x1b[7;7Hnoise\x1b[?25h");
          renderer_.invalidate();
        }
        break;
      default: {
        std::string text;
        for (int n = pick(1, 12); n > 0; --n) {
          const int c = pick(0, 255);
          text += static_cast<char>(c == 7 || c == 12 ? 'x' : c);
        }
        screen_.writeChars(text);
      }
    }
    if (pick(0, 3) == 0) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      present();
      expectEmulatorMatchesModel();
      EXPECT_EQ(term_.movesFromPendingWrap(), 0);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RandomRenderTest,
    ::testing::Values(RandomCase{25, 80, "plain", {}}, RandomCase{20, 60, "plain", {}},
                      RandomCase{30, 100, "plain", {}}, RandomCase{1, 1, "plain", {}},
                      RandomCase{25, 80, "pendingWrap", {.pendingWrap = true}},
                      RandomCase{20, 60, "pendingWrap", {.pendingWrap = true}},
                      RandomCase{25, 80, "noBce", {.noBackgroundColorErase = true}},
                      RandomCase{30, 100, "noBce", {.noBackgroundColorErase = true}}),
    [](const auto& c) {
      return std::to_string(c.param.rows) + "x" + std::to_string(c.param.columns) + "_" +
             c.param.terminal;
    });

TEST(ColorTerm, OnlyTrueColorAnd24Bit) {
  const struct {
    const char* value;
    bool expected;
  } cases[] = {
      {nullptr, false},    {"", false},    {"truecolor", true},   {"24bit", true},
      {"256color", false}, {"yes", false}, {"truecolour", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(protocol::colorTermPromisesTrueColor(c.value), c.expected);
  }
}

}  // namespace
