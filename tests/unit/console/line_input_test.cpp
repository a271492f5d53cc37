/*
 * Checks, on tables of entries and on a real Screen, how a typed line is edited and then taken
 * apart into numbers and texts. An InputLine carries the data: the line editor fills its
 * characters, and the item functions read on from its readPosition and move it past what they
 * took. A started LineEditor or InputStatement gets one key at a time until a feed returns true,
 * and feedAll holds the tests to that order. Numbers go on to storeSingle, which gives a float or
 * raises the overflow error. The replaced operator new shares two flags with the tests, which must
 * be cleared before ordinary allocations go on.
 */
#include "console/line_input.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "console/key.hpp"
#include "console/screen.hpp"
#include "errors/error_number.hpp"
#include "tests/support/extended_number_print.hpp"
#include "tests/support/model_text.hpp"
#include "tests/support/raised.hpp"

// The allocation of a text item fails when asked to, as the error 14 path
// starts; while memory is short, every allocation fails. Otherwise the
// allocations of this test binary pass straight through.
namespace {
// Fails one allocation only: operator new clears it as it throws, so what runs afterwards gets
// memory again.
bool failNextAllocation = false;
// Unlike the flag above, this one stays set until the test clears it, and meanwhile an allocation
// by the test framework would fail as well.
bool memoryShort = false;
}  // namespace

// GCC pairs std::free here with the library's own operator new, not with the
// replacement above it, and warns of a mismatch that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // The one-shot flag goes down before the throw; otherwise the next allocation, such as one for a
  // test message, would fail too.
  if (failNextAllocation || memoryShort) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory here, so a request for no
  // bytes asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The memory comes from std::malloc above, so both forms of delete, with and without a size, have
// to give it back through std::free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using console::characterKey;
using console::InputLine;
using console::Key;
using console::KeyKind;
using console::Screen;

using console::kBackspaceKey;
using console::kEnterKey;
using console::kEscapeKey;
using console::kLeftArrowKey;

// The cast to an unsigned byte keeps codes above 127 positive where char is signed: '\xff' becomes
// key code 255, not -1.
std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(characterKey(static_cast<std::uint8_t>(c)));
  return keys;
}

// Lets a test write its keys as a sum, such as typed text followed by a vector holding the Enter
// key. The left side is taken by value, so it can be extended and returned without changing the
// caller's list.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the keys one by one, as the program's loop does, checking that the
// cursor shows while the editor waits for each and that the last key, and
// no earlier one, ends the entry.
template <typename Feed>
void feedAll(const Screen& screen, const std::vector<Key>& keys, Feed feed) {
  // With "B" and Enter, the feed must return false at index 0 and true at index 1. An empty list
  // of keys checks nothing.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Looked at before the feed, because the key that ends the entry may hide the cursor again.
    EXPECT_TRUE(screen.cursorVisible()) << "key " << i;
    const bool ended = feed(keys[i]);
    EXPECT_EQ(ended, i + 1 == keys.size()) << "key " << i;
    // Stops even when the entry ended too early, since the keys left over have no running entry to
    // go to.
    if (ended) return;
  }
}

// An input statement over the keys.
void readInputLine(Screen& screen, const std::vector<Key>& keys, InputLine& line,
                   std::string_view prompt, bool questionMark, bool lineEnd) {
  // Each call runs a new statement. start has to come before the first key: it shows the prompt
  // and the cursor, which feedAll expects to see at once.
  console::InputStatement statement;
  statement.start(screen, line, prompt, questionMark, lineEnd);
  feedAll(screen, keys, [&](Key key) { return statement.feed(key, screen, line); });
}

using testing_support::rowText;

// ---------------------------------------------------------------------------
// Number items

using console::ExtendedNumber;

// Gives the expected values of whole numbers in the form the parser returns, so that a comparison
// covers sign, significand and exponent.
ExtendedNumber whole(std::int64_t value) { return console::extendedFromInteger(value); }

// An entry that is refused expects zero with readPosition left at its start, which tells it apart
// from a typed 0.
struct NumberCase {
  const char* name;
  std::string entry;
  ExtendedNumber value;      // its sign too, that of zero among them
  std::size_t readPosition;  // after the item
};

TEST(NumberItem, TakesTheValueAndMovesPastTheItem) {
  const NumberCase cases[] = {
      {"empty line", "", whole(0), 0},
      {"only blanks", "   ", whole(0), 3},
      {"integer", "12", whole(12), 2},
      {"letters end the number", "12abc", whole(12), 2},
      {"comma ends the item and is passed", "1,000", whole(1), 2},
      {"blanks around the comma", " 7 , 8", whole(7), 5},
      {"blank ends the number", "1 2", whole(1), 2},
      {"tab and line feed are blanks", "\t\n3\t", whole(3), 4},
      {"E exponent", "1e3", whole(1000), 3},
      {"D exponent", "1D3", whole(1000), 3},
      {"E without digits", "1e", whole(0), 0},
      {"E and sign without digits", "1e+", whole(0), 0},
      {"negative zero", "-0", {true, 0, 0}, 2},
      {"plus sign", "+7", whole(7), 2},
      {"blank after the sign", "- 5", whole(0), 0},
      {"leading point", ".5", {false, std::uint64_t{1} << 63, -64}, 2},
      {"trailing point", "5.", whole(5), 2},
      {"a second point ends the number", "1.2.3", {false, 0x9999'9999'9999'999A, -63}, 3},
      {"point alone", ".", whole(0), 0},
      {"beyond 16 bits", "32768", whole(32768), 5},
      {"decimal fraction", "0.4", {false, 0xCCCC'CCCC'CCCC'CCCD, -65}, 3},
      {"fraction and exponent", "1.5e-3", {false, 0xC49B'A5E3'53F7'CED9, -73}, 6},
      {"hexadecimal", "&H1F", whole(31), 4},
      {"hexadecimal lower case", "&hff", whole(255), 4},
      {"octal O", "&O17", whole(15), 4},
      {"octal Q", "&q17", whole(15), 4},
      {"bare ampersand is octal", "&17", whole(15), 3},
      {"octal stops at 8", "&178", whole(15), 3},
      {"binary", "&B101", whole(5), 5},
      {"binary stops at 2", "&b102", whole(2), 4},
      {"16 bits read as signed", "&HFFFF", whole(-1), 6},
      {"lowest 16-bit value", "&H8000", whole(-32768), 6},
      {"more than 16 bits", "&H10000", whole(0), 0},
      {"radix without a digit", "&H", whole(0), 0},
      {"bare ampersand without a digit", "&9", whole(0), 0},
      {"sign before the ampersand", "-&H1", whole(0), 0},
      {"18 digits", "123456789012345678", whole(123456789012345678), 18},
      {"18 digits with leading zeros", "000000000000000001", whole(1), 18},
      {"19 digits", "0000000000000000001", whole(0), 0},
      {"19 digits around a point", "1.000000000000000000", whole(0), 0},
      {"1e38", "1e38", {false, 0x9676'9950'B50D'88F4, 63}, 4},
      {"1e39 is still a number", "1e39", {false, 0xBC14'3FA4'E250'EB31, 66}, 4},
      {"scale 306", "5e306", {false, 0xE3D8'F9E5'63A1'98E5, 955}, 5},
      {"scale 307", "5e307", whole(0), 0},
      {"scale -306", "1e-306", {false, 0xB3C4'F1BA'87BC'8697, -1080}, 6},
      {"scale -307 through the fraction", "0.1e-306", whole(0), 0},
      {"exponent 324 read, scale too large", "1e324", whole(0), 0},
      {"exponent digits beyond 324", "1e325", whole(0), 0},
      {"exponent with leading zeros", "1e0000000000000000003", whole(1000), 21},
      {"no scale check without an exponent",
       ".000000000000000001",
       {false, 0x9392'EE8E'921D'5D07, -123},
       19},
      {"not a number", "abc", whole(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new line for each case, so that the position reached in one doesn't carry over into the
    // next.
    InputLine line{c.entry, 0};
    EXPECT_EQ(console::takeNumberItem(line), c.value);
    EXPECT_EQ(line.readPosition, c.readPosition);
  }
}

// parseNumber starts at the first character and skips no blanks, so " 1" uses nothing and gives
// zero. Passing blanks and commas is the work of takeNumberItem. The count leaves out the
// character that stopped the number: 3 for "1e5x".
TEST(NumberItem, UsedCountsOnlyTheNumbersCharacters) {
  EXPECT_EQ(console::parseNumber("1e5x"), (console::ParsedNumber{whole(100000), 3}));
  EXPECT_EQ(console::parseNumber("&HFFg"), (console::ParsedNumber{whole(255), 4}));
  EXPECT_EQ(console::parseNumber(" 1"), (console::ParsedNumber{whole(0), 0}));
  EXPECT_EQ(console::parseNumber(""), (console::ParsedNumber{whole(0), 0}));
}

// The first item ends past its comma and the blank after it, the second past " ,", which brings
// the position to 10, on the x. That is no number, so the third gives zero and stays there.
TEST(NumberItem, ItemsOfOneLineInTurn) {
  InputLine line{"12, &H10 ,x", 0};
  EXPECT_EQ(console::takeNumberItem(line), whole(12));
  EXPECT_EQ(console::takeNumberItem(line), whole(16));
  EXPECT_EQ(console::takeNumberItem(line), whole(0));
  EXPECT_EQ(line.readPosition, 10u);
  // Asking for more items than were typed is no error: at the end of the line the result is zero
  // and the position stays.
  InputLine usedUp{"5", 0};
  EXPECT_EQ(console::takeNumberItem(usedUp), whole(5));
  EXPECT_EQ(console::takeNumberItem(usedUp), whole(0));
  EXPECT_EQ(usedUp.readPosition, 1u);
}

// ---------------------------------------------------------------------------
// Storing in single precision

// 2^128 - 2^103, halfway between the largest single and 2^128, and the
// largest single, 2^128 - 2^104.
constexpr ExtendedNumber kOverflowBoundary{false, 0xFFFF'FF80'0000'0000, 64};
// The top 24 bits are set, 2^64 - 2^40, and the exponent 64 scales that to 2^128 - 2^104. The
// boundary above sets the 25th bit as well, which adds 2^39 * 2^64 = 2^103.
constexpr ExtendedNumber kLargestSingle{false, 0xFFFF'FF00'0000'0000, 64};

// Where overflow is set, stored is 0, the value the test's variable had before the call.
struct StoreCase {
  const char* name;
  ExtendedNumber value;
  float stored;
  bool overflow;
};

// A value exactly at the boundary is a tie, and the even neighbour is 2^128, which a single can't
// hold; hence error 6 there and FLT_MAX one unit below. At the other end nothing is raised: a
// value under half the smallest subnormal simply becomes 0.
TEST(StoreSingle, RoundsAndOverflowsAtTheBoundary) {
  const StoreCase cases[] = {
      {"just below the boundary", {false, kOverflowBoundary.significand - 1, 64}, FLT_MAX, false},
      {"at the boundary", kOverflowBoundary, 0, true},
      {"negative at the boundary", {true, kOverflowBoundary.significand, 64}, 0, true},
      {"largest single", kLargestSingle, FLT_MAX, false},
      {"1e38", {false, 0x9676'9950'B50D'88F4, 63}, 1e38f, false},
      {"1e39", {false, 0xBC14'3FA4'E250'EB31, 66}, 0, true},
      {"5e306", {false, 0xE3D8'F9E5'63A1'98E5, 955}, 0, true},
      {"far beyond the range", {false, std::uint64_t{1} << 63, 1 << 20}, 0, true},
      {"0.4 rounds once more", {false, 0xCCCC'CCCC'CCCC'CCCD, -65}, 0.4f, false},
      {"subnormal", {false, 0x8B61'313B'BABC'E2C6, -196}, 1e-40f, false},
      {"too small becomes 0", {false, 0xEF73'D256'A5C0'F77D, -230}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 0 so that an overflow can be seen to leave it alone: the error leaves the lambda
    // before the assignment.
    float stored = 0;
    // An empty optional stands for no error, so one comparison checks both whether an error came
    // and which one.
    EXPECT_EQ(testing_support::numberRaisedBy([&] { stored = console::storeSingle(c.value); }),
              c.overflow ? std::optional{errors::ErrorNumber::kOverflow} : std::nullopt);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(StoreSingle, TypedNumbersAroundTheBoundary) {
  struct Case {
    const char* entry;
    float stored;
    bool overflow;
  };
  // The boundary lies between the first two entries, which differ by one in the 18th digit, the
  // last one the syntax allows.
  const Case cases[] = {
      {"340282356779733661e21", FLT_MAX, false},
      {"340282356779733662e21", 0, true},
      {"-340282356779733662e21", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    InputLine line{c.entry, 0};
    float stored = 0;
    // Parsing and storing both run inside the lambda, as one path from typed text to float.
    EXPECT_EQ(testing_support::raisedBy([&] {
                stored = console::storeSingle(console::takeNumberItem(line));
              }).has_value(),
              c.overflow);
    EXPECT_EQ(stored, c.stored);
  }
}

// 0.0f and -0.0f compare equal, so only signbit shows that the minus survived both parsing and
// rounding.
TEST(StoreSingle, KeepsTheSignOfZero) {
  InputLine line{"-0", 0};
  const float stored = console::storeSingle(console::takeNumberItem(line));
  EXPECT_EQ(stored, 0.0f);
  EXPECT_TRUE(std::signbit(stored));
}

// ---------------------------------------------------------------------------
// Text items

struct TextCase {
  const char* name;
  std::string entry;
  std::string text;
  std::size_t readPosition;
};

// Leading blanks, tabs and line feeds are skipped. Plain text then runs to a comma or the end and
// keeps its trailing blanks, while quoted text ends at the closing quote and may hold commas.
// Blanks and one comma after the quote are passed, but another character stays for the next item:
// "A"x,B stops at 3, on the x. The entry with code 0 is built with its length, since a plain
// literal would end there.
TEST(TextItem, TakesTheTextAndMovesPastTheItem) {
  const TextCase cases[] = {
      {"empty line", "", "", 0},
      {"only blanks", "   ", "", 3},
      {"case kept", "y", "y", 1},
      {"leading blank skipped", " Y", "Y", 2},
      {"trailing blank kept", "Y ", "Y ", 2},
      {"tab and line feed skipped", "\t\nY\t", "Y\t", 4},
      {"comma ends the item", "A,B", "A", 2},
      {"comma first", ",A", "", 1},
      {"quoted", "\"A\"", "A", 3},
      {"quote never closed", "\"A", "A", 2},
      {"quote alone", "\"", "", 1},
      {"blank inside quotes kept", " \" A\"", " A", 5},
      {"quoted text keeps its comma", "\"A,B\",C", "A,B", 6},
      {"blanks after quotes, then comma", "\"A\"  ,B", "A", 6},
      {"character after quotes stays", "\"A\"x,B", "A", 3},
      {"inner quote kept", "A\"B", "A\"B", 3},
      {"any codes", std::string("\0\x03\xff", 3), std::string("\0\x03\xff", 3), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputLine line{c.entry, 0};
    EXPECT_EQ(console::takeTextItem(line), c.text);
    EXPECT_EQ(line.readPosition, c.readPosition);
  }
}

// The blanks around the quoted B belong to no item. A fourth take finds the line used up and gives
// an empty text.
TEST(TextItem, ItemsOfOneLineInTurn) {
  InputLine line{"A, \"B\" , C", 0};
  EXPECT_EQ(console::takeTextItem(line), "A");
  EXPECT_EQ(console::takeTextItem(line), "B");
  EXPECT_EQ(console::takeTextItem(line), "C");
  EXPECT_EQ(console::takeTextItem(line), "");
  EXPECT_EQ(line.readPosition, line.characters.size());
}

// The run makes it error 14, as any allocation that fails in it.
TEST(TextItem, NoRoomForTheTextLetsTheFailedAllocationThrough) {
  // Long enough that the string cannot keep it inside itself.
  InputLine line{std::string(40, 'A'), 0};
  // Set only after the line has been built, whose 40 characters need an allocation of their own.
  failNextAllocation = true;
  EXPECT_THROW(console::takeTextItem(line), std::bad_alloc);
  // Cleared here too, so that a take which allocated nothing couldn't make a later test fail.
  failNextAllocation = false;
}

// ---------------------------------------------------------------------------
// The line editor on the real screen

class Editor : public ::testing::Test {
 protected:
  // Runs the editor over `keys` from the screen's cursor.
  std::string edit(const std::vector<Key>& keys) {
    // The editor and the line are new for each call, but the screen is the fixture's, so the
    // cursor and cells left by earlier calls still count.
    console::LineEditor fresh;
    InputLine typed;
    fresh.start(screen, typed);
    feedAll(screen, keys, [&](Key key) { return fresh.feed(key, screen, typed); });
    return typed.characters;
  }
  void placeAt(int row, int column) {
    screen.placeCursor(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
  }

  // The framework builds a new fixture for each test, so the screen starts fresh. editor and line
  // serve the tests that look at the state between keys; edit uses its own.
  Screen screen;
  console::LineEditor editor;
  InputLine line;
};

// Three characters from column 15 leave the cursor at 18. The blank still in column 18 shows that
// Enter wrote nothing.
TEST_F(Editor, EchoesTypedKeysAndEndsOnEnterWithoutEcho) {
  placeAt(4, 15);
  EXPECT_EQ(edit(typed("12x") + std::vector{kEnterKey}), "12x");
  EXPECT_EQ(rowText(screen, 4, 15, 18), "12x ");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{4, 18}));
}

// The editor has to note the visibility when it starts and put it back at Enter; simply hiding the
// cursor at the end would fail the second round.
TEST_F(Editor, ShowsTheCursorForTheEntryAndRestoresItsVisibility) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "shown before" : "hidden before");
    screen.setCursorVisible(before);
    edit({characterKey('a'), kEnterKey});  // checks it shows while waiting
    EXPECT_EQ(screen.cursorVisible(), before);
  }
}

// Both keys take one character off the end, so abc becomes ab, then a, and Z follows it. The cells
// given up must turn blank on the screen as well.
TEST_F(Editor, BackspaceAndLeftArrowEraseTheLastCharacter) {
  placeAt(4, 15);
  EXPECT_EQ(edit(typed("abc") + std::vector{kBackspaceKey, kLeftArrowKey} + typed("Z") +
                 std::vector{kEnterKey}),
            "aZ");
  EXPECT_EQ(rowText(screen, 4, 15, 18), "aZ  ");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{4, 17}));
}

// The entry begins at column 15, and no editing key may move or erase to the left of that, where a
// prompt would stand.
TEST_F(Editor, EditingKeysOnAnEmptyLineDoNothing) {
  placeAt(4, 15);
  EXPECT_EQ(edit({kBackspaceKey, kLeftArrowKey, kEscapeKey, kEnterKey}), "");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{4, 15}));
  EXPECT_FALSE(screen.cell(4, 14).known);  // no erase wrote its blank there
}

// Esc empties the entry without ending it: the x typed next starts again at the old place, and
// only Enter finishes.
TEST_F(Editor, EscErasesTheWholeLine) {
  placeAt(4, 15);
  editor.start(screen, line);
  for (Key key : typed("hello")) editor.feed(key, screen, line);
  editor.feed(kEscapeKey, screen, line);
  EXPECT_EQ(line.characters, "");
  EXPECT_EQ(rowText(screen, 4, 15, 19), "     ");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{4, 15}));
  editor.feed(characterKey('x'), screen, line);
  EXPECT_TRUE(editor.feed(kEnterKey, screen, line));
  EXPECT_EQ(line.characters, "x");
}

TEST_F(Editor, IgnoresThe256thCharacterAndStillEdits) {
  placeAt(1, 1);
  editor.start(screen, line);
  for (std::size_t i = 0; i < console::kMaxLineLength; ++i)
    editor.feed(characterKey('a'), screen, line);
  const console::CursorPosition afterFull = screen.cursor();
  EXPECT_EQ(afterFull, (console::CursorPosition{4, 16}));  // 3 rows of 80 and 15

  // A character too many is dropped without echo and without ending the entry, so the screen and
  // the line stay in step.
  EXPECT_FALSE(editor.feed(characterKey('z'), screen, line));
  EXPECT_EQ(line.characters, std::string(255, 'a'));
  EXPECT_EQ(screen.cursor(), afterFull);
  EXPECT_NE(screen.cell(4, 16).character, 'z');

  editor.feed(kBackspaceKey, screen, line);
  EXPECT_EQ(line.characters.size(), 254u);
  // The 254 characters left reach into the fourth row, so Esc has to erase back over three row
  // ends to return to (1, 1).
  editor.feed(kEscapeKey, screen, line);
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{1, 1}));
  EXPECT_EQ(rowText(screen, 2, 1, 80), std::string(80, ' '));
  EXPECT_TRUE(editor.feed(kEnterKey, screen, line));
  EXPECT_EQ(line.characters, "");
}

// The program's line has room for a whole entry from the start: typing,
// erasing and typing again into it needs no memory, however short it is.
TEST_F(Editor, TypesIntoTheLinesOwnRoom) {
  line.characters.reserve(console::kMaxLineLength);
  placeAt(1, 1);
  // The keys are built before memory runs short, because the vector allocates. One character more
  // than fits is among them, and Esc must keep the line's reserved room for the text typed after
  // it.
  const std::vector<Key> keys = typed(std::string(console::kMaxLineLength + 1, 'a')) +
                                std::vector{kBackspaceKey, kEscapeKey} +
                                typed("0123456789abcdefgh");
  memoryShort = true;
  editor.start(screen, line);
  bool ended = false;
  EXPECT_NO_THROW({
    for (const Key key : keys) editor.feed(key, screen, line);
    ended = editor.feed(kEnterKey, screen, line);
  });
  // Memory comes back before the checks, which may allocate when they report.
  memoryShort = false;
  EXPECT_TRUE(ended);
  EXPECT_EQ(line.characters, "0123456789abcdefgh");
}

TEST_F(Editor, WrapsAtColumn80AndErasesBackAcrossIt) {
  placeAt(8, 1);
  screen.writeChars("Drive letter of CAMPING files: ");
  ASSERT_EQ(screen.cursor(), (console::CursorPosition{8, 32}));
  editor.start(screen, line);
  // The prompt takes 31 columns, so 49 characters fill columns 32 to 80 and the fiftieth lands at
  // the start of row 9.
  for (int i = 0; i < 49; ++i) editor.feed(characterKey('a'), screen, line);
  EXPECT_EQ(screen.cell(8, 80).character, 'a');
  editor.feed(characterKey('b'), screen, line);
  EXPECT_EQ(screen.cell(9, 1).character, 'b');
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{9, 2}));

  // The first erases the b in row 9, the second the a in column 80 of row 8, which leaves 48
  // characters ending at column 79.
  editor.feed(kBackspaceKey, screen, line);
  editor.feed(kBackspaceKey, screen, line);
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{8, 80}));
  EXPECT_EQ(screen.cell(9, 1).character, ' ');
  EXPECT_EQ(screen.cell(8, 80).character, ' ');
  EXPECT_EQ(screen.cell(8, 79).character, 'a');
  EXPECT_EQ(line.characters, std::string(48, 'a'));
}

// The tab moves the cursor from column 1 to 9 but is one character of the line. Erasing it empties
// the line and steps back a single column, to 8, not to where the tab began.
TEST_F(Editor, TabThenBackspaceLeavesTheCursorLeftOfTheTabStop) {
  placeAt(8, 1);
  EXPECT_EQ(edit({characterKey(9), kBackspaceKey, kEnterKey}), "");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{8, 8}));
}

TEST_F(Editor, ControlCodesAreCharactersOfTheLine) {
  placeAt(8, 1);
  // Discards what has gathered so far, so that the bells counted at the end come from this entry
  // alone.
  screen.takeChanges();
  EXPECT_EQ(edit({characterKey(3), characterKey(7), characterKey(0), kEnterKey}),
            std::string("\x03\x07\x00", 3));
  EXPECT_EQ(screen.cell(8, 1).character, 3);  // shown as its glyph
  EXPECT_EQ(screen.cell(8, 2).character, 0);  // the bell wrote nothing
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{8, 3}));
  EXPECT_EQ(screen.takeChanges().bells, 1);
}

// ---------------------------------------------------------------------------
// Input statements

TEST(ReadInputLine, PromptEntryAndLineEndReplaceTheLine) {
  // The line starts with old text and a position inside it, as after an earlier statement; both
  // have to be reset, or the next item would be read from the middle of the new entry.
  Screen screen;
  screen.placeCursor(8, 1);
  InputLine line{"old entry", 4};
  readInputLine(screen, typed("B") + std::vector{kEnterKey}, line,
                "Drive letter of CAMPING files: ", false, true);
  EXPECT_EQ(line.characters, "B");
  EXPECT_EQ(line.readPosition, 0u);
  EXPECT_EQ(rowText(screen, 8, 1, 33), "Drive letter of CAMPING files: B ");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{9, 1}));
  EXPECT_FALSE(screen.cursorVisible());
}

// The printed question fills columns 1 to 36, so the question mark and its blank take 37 and 38
// and the answer 39. Without a line end the cursor stays right behind it, at 40.
TEST(ReadInputLine, QuestionMarkAfterAnEmptyPromptWithoutLineEnd) {
  Screen screen;
  screen.placeCursor(6, 1);
  screen.printText("Are all files on the same disk (Y/N)");
  InputLine line;
  readInputLine(screen, typed("Y") + std::vector{kEnterKey}, line, "", true, false);
  EXPECT_EQ(rowText(screen, 6, 37, 40), "? Y ");
  EXPECT_EQ(screen.cursor(), (console::CursorPosition{6, 40}));
  EXPECT_EQ(console::takeTextItem(line), "Y");
}

// Code 0 counts as a character, so this answer has length 1 and differs from the empty text that
// Enter alone would give.
TEST(ReadInputLine, KeyWithoutACodeGivesANonEmptyText) {
  Screen screen;
  screen.placeCursor(9, 1);
  InputLine line;
  readInputLine(screen, {characterKey(0), kEnterKey}, line,
                "Drive letter of WORK data files: ", false, true);
  EXPECT_EQ(console::takeTextItem(line), std::string(1, '\0'));
}

}  // namespace
