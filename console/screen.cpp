#include "console/screen.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "console/control_codes.hpp"
#include "console/number_text.hpp"
#include "errors/error_number.hpp"

namespace console {
namespace {

using namespace code;

constexpr int kTabWidth = 8;
constexpr int kLastTabStop = 73;
constexpr int kMaxTabArgument = 256;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBackgroundBits = 0x70;

// The blanks a tab writes, at most a row of them.
constexpr std::string_view kBlankRow =
    "                                        "
    "                                        ";
static_assert(kBlankRow.size() == kColumns);

[[noreturn]] void invalidValue() {
  errors::raiseError(errors::ErrorNumber::kInvalidValue, errors::Reason::kOutOfRange);
}

}  // namespace

Screen::Screen(CursorPosition start)
    : cursor_{std::clamp(start.row, 1, kRows), std::clamp(start.column, 1, kColumns)} {}

void Screen::writeChars(std::string_view characters) {
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(characters[i]);
    const bool last = i + 1 == characters.size();
    // The owed scroll is paid before any character, control codes included.
    if (scrollOwed_) {
      scrollOwed_ = false;
      scrollArea();
    }
    switch (c) {
      case kBell:
        ++changes_.bells;
        break;
      case kTab:
        if (cursor_.column >= kLastTabStop) {
          // Fills the row; the last blank lands in column 80 and wraps.
          while (cursor_.column < kColumns) putCharacter(' ', false);
          putCharacter(' ', last);
        } else {
          do {
            putCharacter(' ', false);
          } while ((cursor_.column - 1) % kTabWidth != 0);
        }
        break;
      case kLineFeed:
      case kCarriageReturn:
        newLine();
        break;
      case kHome:
        cursor_ = {1, 1};
        break;
      case kFormFeed:
        clearScreen();
        break;
      case kCursorRight:
        if (cursor_.column < kColumns) {
          ++cursor_.column;
        } else if (cursor_.row < kScrollRows) {
          cursor_ = {cursor_.row + 1, 1};
        }
        break;
      case kCursorLeft:
        if (cursor_.column > 1) {
          --cursor_.column;
        } else if (cursor_.row > 1) {
          cursor_ = {cursor_.row - 1, kColumns};
        }
        break;
      case kCursorUp:
        if (cursor_.row > 1) --cursor_.row;
        break;
      case kCursorDown:
        if (cursor_.row < kScrollRows) ++cursor_.row;
        break;
      default:
        putCharacter(c, last);
        break;
    }
  }
}

void Screen::printText(std::string_view text) {
  if (text.empty()) return;
  const auto length = static_cast<int>(std::min<std::size_t>(text.size(), kColumns + 1));
  // With a scroll owed the cursor already stands at column 1. An item longer
  // than a row runs on from the cursor: a new line would not help it.
  if (cursor_.column + length - 1 > kColumns && length <= kColumns) endLine();
  writeChars(text);
}

void Screen::printNumber(float value) {
  // formatNumber raises before anything of the item is written.
  printText(formatNumber(value).view());
}

void Screen::endLine() {
  const char carriageReturn = static_cast<char>(kCarriageReturn);
  writeChars(std::string_view(&carriageReturn, 1));
}

// With a scroll owed the cursor is kept at row 24, column 1, so a target
// above column 1 gets its blanks counted from column 1: the first blank pays
// the scroll through writeChars. A target of column 1 starts a new line,
// which then comes after the owed scroll.
void Screen::tabTo(std::int16_t n) {
  int target = n;
  if (target < 1 || target > kMaxTabArgument) target = 1;
  target = (target - 1) % kColumns + 1;
  if (target <= cursor_.column) endLine();
  writeChars(kBlankRow.substr(0, static_cast<std::size_t>(target - cursor_.column)));
}

void Screen::placeCursor(std::int16_t row, std::int16_t column) {
  if (row < 1 || row > kRows) invalidValue();
  if (column < 1 || column > kColumns) invalidValue();
  cursor_ = {row, column};
  scrollOwed_ = false;
}

void Screen::clearScreen() {
  for (int row = 1; row <= kRows; ++row) blankRow(row);
  cursor_ = {1, 1};
  scrollOwed_ = false;
  cleared_ = true;
  // The scrolls before a clear are erased by it; bells still ring.
  changes_.clearedIn = currentAttribute_;
  changes_.scrolls = 0;
}

void Screen::setColors(std::int16_t foreground, std::int16_t background, std::int16_t border) {
  // Each value is taken before the next is tested: a bad background keeps
  // the new foreground, a bad border keeps both.
  if (foreground < 0 || foreground > 31) invalidValue();
  currentAttribute_ =
      static_cast<std::uint8_t>((currentAttribute_ & kBackgroundBits) | (foreground % 16) |
                                (foreground >= 16 ? kBlinkBit : 0));

  if (background < 0 || background > 15) invalidValue();
  currentAttribute_ =
      static_cast<std::uint8_t>((currentAttribute_ & ~kBackgroundBits) | ((background % 8) << 4));

  if (border < 0 || border > 15) invalidValue();
  borderColor_ = border;
}

void Screen::setCursorVisible(bool visible) { cursorVisible_ = visible; }

void Screen::resetColors() { currentAttribute_ = kLightGreyOnBlack; }

void Screen::releaseScreen() { cursorVisible_ = startCursorVisible_; }

ScreenChanges Screen::takeChanges() { return std::exchange(changes_, {}); }

void Screen::putCharacter(std::uint8_t c, bool lastOfOutput) {
  cells_[index(cursor_.row, cursor_.column)] = {c, currentAttribute_, true};
  if (++cursor_.column > kColumns) advancePastColumn80(lastOfOutput);
}

void Screen::advancePastColumn80(bool lastOfOutput) {
  if (cursor_.row < kScrollRows) {
    cursor_ = {cursor_.row + 1, 1};
  } else if (lastOfOutput) {
    // The cursor waits at the start of the row the scroll will bring; the
    // screen stays as it is until more output comes.
    cursor_ = {kScrollRows, 1};
    scrollOwed_ = true;
  } else {
    scrollArea();
  }
}

void Screen::newLine() {
  if (cursor_.row < kScrollRows) {
    cursor_ = {cursor_.row + 1, 1};
  } else {
    scrollArea();
  }
}

void Screen::scrollArea() {
  std::copy(cells_.begin() + index(2, 1), cells_.begin() + index(kScrollRows + 1, 1),
            cells_.begin() + index(1, 1));
  if (cleared_) {
    blankRow(kScrollRows);
  } else {
    // Before the first clear every row is the terminal's: the one scrolled
    // in is blank in the terminal's own colours, as its line end leaves it.
    std::fill_n(cells_.begin() + index(kScrollRows, 1), kColumns, Cell{});
  }
  cursor_ = {kScrollRows, 1};
  ++changes_.scrolls;
}

void Screen::blankRow(int row) {
  std::fill_n(cells_.begin() + index(row, 1), kColumns, Cell{' ', currentAttribute_, true});
}

}  // namespace console
