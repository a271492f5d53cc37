/*
 * Brings the terminal in line with the screen model by sending only differences. A render first
 * replays the logged clears and scrolls on both the terminal and shown_, the record of what the
 * terminal displays, then rewrites the cells that still differ, rings the bells and settles the
 * cursor last. Cursor position, colours and cursor visibility are remembered between renders, so
 * the output must reach the terminal whole and in order; after anything else has written there,
 * invalidate() has to come before the next render.
 */
#include "platform/render.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/cp437.hpp"

namespace platform {
namespace {

using console::kColumns;
using console::kRows;
using console::kScrollRows;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseDisplay = "\x1b[2J";
// Split because D is a hex digit: joined, the literal would read as the single escape 0x1BD.
constexpr std::string_view kIndex =
    "\x1b"
    "D";

// The PC numbers its colours blue-green-red, SGR red-green-blue.
constexpr std::array<int, 8> kAnsiOfPcColor{0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text palette; brown (6) is the odd one out, not dark yellow.
constexpr std::array<std::uint32_t, 16> kVgaRgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The longest 32-bit int, -2147483648, takes 11 characters, so to_chars cannot run out of room.
void appendNumber(int value, std::string& out) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Decimal red;green;blue: 0xAA5500 becomes 170;85;0.
void appendRgb(std::uint32_t rgb, std::string& out) {
  appendNumber(static_cast<int>((rgb >> 16) & 0xFF), out);
  out += ';';
  appendNumber(static_cast<int>((rgb >> 8) & 0xFF), out);
  out += ';';
  appendNumber(static_cast<int>(rgb & 0xFF), out);
}

// Six bits go into each continuation byte: U+2588 becomes E2 96 88.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Left-out parameters count as 1: (1,1) gives CSI H, (5,1) CSI 5H, (1,7) CSI 1;7H.
void appendCursorMove(int row, int column, std::string& out) {
  out += "\x1b[";
  if (row != 1 || column != 1) {
    appendNumber(row, out);
    if (column != 1) {
      out += ';';
      appendNumber(column, out);
    }
  }
  out += 'H';
}

namespace {

std::size_t cursorMoveLength(int row, int column) {
  std::string move;
  appendCursorMove(row, column, move);
  return move.size();
}

// Rows and columns count from 1, so with 80 columns (2,1) is index 80.
constexpr std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
}

}  // namespace

Renderer::Renderer(RenderOptions options)
    : options_(options), shown_(static_cast<std::size_t>(kRows * kColumns)) {}

// Row 0 and attribute -1 match no real value, so the next move and colour change are sent in full.
void Renderer::invalidate() {
  std::fill(shown_.begin(), shown_.end(), TerminalCell{});
  termRow_ = 0;
  termColumn_ = 0;
  termAttribute_ = -1;
  cursorShown_ = true;
  cursorStateKnown_ = false;
}

void Renderer::setWindowSize(int rows, int columns) {
  options_.windowRows = rows;
  options_.windowColumns = columns;
  invalidate();
}

std::string Renderer::attributeSequence(std::uint8_t attribute) const {
  const int foreground = console::foregroundOf(attribute);
  const int background = console::backgroundOf(attribute);
  // The leading 0 resets first; otherwise blink from the previous attribute would stay on.
  std::string out = "\x1b[0;";
  if (options_.trueColor) {
    out += "38;2;";
    appendRgb(kVgaRgb[static_cast<std::size_t>(foreground)], out);
    out += ";48;2;";
    appendRgb(kVgaRgb[static_cast<std::size_t>(background)], out);
  } else {
    // The low three bits pick the hue, 8 and up the bright range: foreground 12 maps to 1 and is
    // sent as 91. The background is looked up unmasked, so it must be 0 to 7.
    const int ansi = kAnsiOfPcColor[static_cast<std::size_t>(foreground & 7)];
    appendNumber(foreground < 8 ? 30 + ansi : 90 + ansi, out);
    out += ';';
    appendNumber(40 + kAnsiOfPcColor[static_cast<std::size_t>(background)], out);
  }
  if (console::blinkOf(attribute)) out += ";5";
  out += 'm';
  return out;
}

void Renderer::appendGlyph(std::uint8_t code, std::string& out) const {
  if (code == 0) {
    out += ' ';  // the PC shows code 0 as a blank
  } else if (options_.utf8) {
    appendUtf8(cp437ToUnicode(code), out);
  } else {
    // A control code would be acted on, not shown; '?' fills one column, as the cursor tracking
    // expects.
    out += (code >= 32 && code <= 126) ? static_cast<char>(code) : '?';
  }
}

void Renderer::render(console::Screen& screen, std::string& out) {
  const console::ScreenChanges changes = screen.takeChanges();
  const int rowsShown = std::clamp(options_.windowRows, 0, kRows);
  const int columnsShown = std::clamp(options_.windowColumns, 0, kColumns);
  // With autowrap off the cursor stops at the window's last column.
  const int lastTerminalColumn = std::max(options_.windowColumns, 1);
  // Kept because `out` may already hold earlier bytes, and the need to hide the cursor is known
  // only once the frame is built.
  const std::size_t start = out.size();
  // Whether the cursor jumps during this frame; if it does while shown, it
  // is hidden for the frame so it never runs across the text.
  bool jumped = false;

  const auto moveTo = [&](int row, int column) {
    if (termRow_ == row && termColumn_ == column) return;
    if (termRow_ == row && termColumn_ == column + 1) {
      // One column back, as the erase of a typed character needs: a
      // backspace, and the cursor only steps over the cell it erases.
      out += '\b';
    } else {
      appendCursorMove(row, column, out);
      jumped = true;
    }
    termRow_ = row;
    termColumn_ = column;
  };
  const auto useAttribute = [&](std::uint8_t attribute) {
    if (termAttribute_ == attribute) return;
    out += attributeSequence(attribute);
    termAttribute_ = attribute;
  };
  const auto putCell = [&](int row, int column, const console::Cell& cell) {
    useAttribute(cell.attribute);
    appendGlyph(cell.character, out);
    shown_[cellIndex(row, column)] = {cell.character, cell.attribute, true};
    // At the window's last column the terminal's cursor stays put, so the tracked column must too.
    if (column < lastTerminalColumn) termColumn_ = column + 1;
  };

  // A clear wipes out whatever the events before it did.
  std::size_t firstEvent = 0;
  // Counts the clears so that the last one finds its own attribute: for scroll, clear, scroll,
  // clear, the replay starts at event 3 with clearIndex 1.
  std::size_t clearIndex = 0;
  std::size_t clearsSeen = 0;
  for (std::size_t i = 0; i < changes.events.size(); ++i) {
    if (changes.events[i] == console::ScreenEvent::kCleared) {
      firstEvent = i;
      clearIndex = clearsSeen;
      ++clearsSeen;
    }
  }
  for (std::size_t i = firstEvent; i < changes.events.size(); ++i) {
    if (changes.events[i] == console::ScreenEvent::kCleared) {
      const std::uint8_t attribute = clearIndex < changes.clearedAttributes.size()
                                         ? changes.clearedAttributes[clearIndex]
                                         : console::kLightGreyOnBlack;
      ++clearIndex;
      // Colours go before the erase, which is counted on to fill the window with the background in
      // force. The erase leaves the cursor where it was, so its tracked position still holds.
      useAttribute(attribute);
      out += kEraseDisplay;
      std::fill(shown_.begin(), shown_.end(), TerminalCell{' ', attribute, true});
      jumped = true;
    } else if (rowsShown > 0) {
      // Index at the bottom of the scroll region (set to rows 1-24, or the
      // window's last row when it is shorter).
      const int bottom = std::min(kScrollRows, rowsShown);
      // Index scrolls only from the region's bottom row; higher up it would just move the cursor
      // down. Here the cursor stays on that row, so the tracked position remains right.
      moveTo(bottom, 1);
      out += kIndex;
      jumped = true;
      // Rows 2 to kScrollRows move up by one in the record as well; the rows below the region
      // stay. The ranges overlap, which std::copy allows because the destination starts first.
      std::copy(shown_.begin() + static_cast<std::ptrdiff_t>(cellIndex(2, 1)),
                shown_.begin() + static_cast<std::ptrdiff_t>(cellIndex(kScrollRows + 1, 1)),
                shown_.begin());
      // The new line is blanked in the terminal's colours of the moment,
      // which need not be the model's: let the comparison redraw it.
      std::fill(shown_.begin() + static_cast<std::ptrdiff_t>(cellIndex(bottom, 1)),
                shown_.begin() + static_cast<std::ptrdiff_t>(cellIndex(kScrollRows + 1, 1)),
                TerminalCell{});
    }
  }

  const auto differs = [&](int row, int column) {
    const console::Cell& cell = screen.cell(row, column);
    if (!cell.known) return false;
    const TerminalCell& shown = shown_[cellIndex(row, column)];
    return !shown.valid || shown.character != cell.character || shown.attribute != cell.attribute;
  };
  // Rewriting a few unchanged cells in the current colours is cheaper than
  // a cursor move over them.
  const auto bridgeTo = [&](int row, int column) {
    // Bridging works only rightwards within a row, from a known cursor position.
    if (termRow_ != row || termColumn_ < 1 || termColumn_ >= column) return;
    std::string glyphs;
    for (int c = termColumn_; c < column; ++c) {
      const console::Cell& cell = screen.cell(row, c);
      // Unknown cells must not be drawn, and another attribute would need a colour sequence.
      // Nothing has reached `out` yet, so giving up here leaves no trace.
      if (!cell.known || cell.attribute != termAttribute_) return;
      appendGlyph(cell.character, glyphs);
    }
    // A move to (5,12) takes 7 bytes, so up to seven ASCII cells are rewritten instead. A tie goes
    // to the glyphs, which cause no jump.
    if (glyphs.size() > cursorMoveLength(row, column)) return;
    out += glyphs;
    // shown_ needs no update: the scan runs left to right, so the cells passed over already match.
    // The moveTo that follows finds the cursor in place and sends nothing.
    termColumn_ = column;
  };

  for (int row = 1; row <= rowsShown; ++row) {
    for (int column = 1; column <= columnsShown; ++column) {
      if (!differs(row, column)) continue;
      bridgeTo(row, column);
      moveTo(row, column);
      putCell(row, column, screen.cell(row, column));
    }
  }
  // A negative count would turn into a huge size_t without the max.
  out.append(static_cast<std::size_t>(std::max(changes.bells, 0)), '\a');

  const console::CursorPosition cursor = screen.cursor();
  const bool wantShown = screen.cursorVisible() && cursor.row <= options_.windowRows &&
                         cursor.column <= options_.windowColumns;
  const bool mayBeShown = cursorShown_ || !cursorStateKnown_;
  // Typing one character at the cursor causes no jump, so such a frame carries neither hide nor
  // show.
  if (mayBeShown && (!wantShown || jumped)) {
    out.insert(start, kHideCursor);
    cursorShown_ = false;
    cursorStateKnown_ = true;
  }
  if (wantShown) {
    // Moves from here on do not set `jumped`: the text is finished, so the cursor goes straight to
    // its final place.
    if (termRow_ == cursor.row && termColumn_ == cursor.column + 1) {
      out += '\b';
      termColumn_ = cursor.column;
    } else if (termRow_ != cursor.row || termColumn_ != cursor.column) {
      appendCursorMove(cursor.row, cursor.column, out);
      termRow_ = cursor.row;
      termColumn_ = cursor.column;
    }
    // Sent after the move, so that a hidden cursor reappears only where it belongs.
    if (!cursorShown_ || !cursorStateKnown_) out += kShowCursor;
    cursorShown_ = true;
    cursorStateKnown_ = true;
  }
}

// Null, as getenv gives for an unset variable, means no; the match is exact, so "TrueColor" fails
// too.
bool colorTermPromisesTrueColor(const char* colorterm) {
  if (colorterm == nullptr) return false;
  const std::string_view value = colorterm;
  return value == "truecolor" || value == "24bit";
}

}  // namespace platform
