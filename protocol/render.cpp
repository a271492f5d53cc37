#include "protocol/render.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "protocol/cp437.hpp"
#include "protocol/sequences.hpp"

namespace protocol {
namespace {

using console::kColumns;
using console::kRows;
using console::kScrollRows;

// termAttribute_ after SGR 0: the terminal's own colours, no attribute's.
constexpr int kDefaultColours = -2;

// The PC numbers its colours blue-green-red, SGR red-green-blue.
constexpr std::array<int, 8> kAnsiOfPcColor{0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text palette; brown (6) is the odd one out, not dark yellow.
constexpr std::array<std::uint32_t, 16> kVgaRgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// An SGR's parameters: the most is a reset, two 24-bit colours and blink.
struct RenditionParameters {
  std::array<int, 12> values{};
  std::size_t count = 0;
  void add(int value) { values.at(count++) = value; }
  // 38;2;r;g;b (foreground) or 48;2;r;g;b (background).
  void addRgb(int selector, std::uint32_t rgb) {
    add(selector);
    add(2);
    add(static_cast<int>((rgb >> 16) & 0xFF));
    add(static_cast<int>((rgb >> 8) & 0xFF));
    add(static_cast<int>(rgb & 0xFF));
  }
  std::span<const int> view() const { return std::span(values).first(count); }
};

// The sequence is short enough for the string's own room: no heap memory.
std::size_t cursorMoveLength(int row, int column) {
  std::string move;
  sequence::appendCursorMove(row, column, move);
  return move.size();
}

constexpr std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
}

}  // namespace

Renderer::Renderer(RenderOptions options) : options_(options) {}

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

void Renderer::appendAttributeSequence(std::uint8_t attribute, std::string& out) const {
  const int foreground = console::foregroundOf(attribute);
  const int background = console::backgroundOf(attribute);
  // Reset first: always explicit, so that no attribute of the terminal's
  // own stays on.
  RenditionParameters parameters;
  parameters.add(0);
  if (options_.trueColor) {
    parameters.addRgb(38, kVgaRgb[static_cast<std::size_t>(foreground)]);
    parameters.addRgb(48, kVgaRgb[static_cast<std::size_t>(background)]);
  } else {
    const int ansi = kAnsiOfPcColor[static_cast<std::size_t>(foreground & 7)];
    parameters.add(foreground < 8 ? 30 + ansi : 90 + ansi);
    parameters.add(40 + kAnsiOfPcColor[static_cast<std::size_t>(background)]);
  }
  if (console::blinkOf(attribute)) parameters.add(5);
  sequence::appendGraphicRendition(parameters.view(), out);
}

void Renderer::appendGlyph(std::uint8_t code, std::string& out) const {
  if (code == 0) {
    out += ' ';  // the PC shows code 0 as a blank
  } else if (options_.utf8) {
    appendUtf8(cp437ToUnicode(code), out);
  } else {
    out += (code >= 32 && code <= 126) ? static_cast<char>(code) : '?';
  }
}

void Renderer::render(console::Screen& screen, std::string& out) {
  const console::ScreenChanges changes = screen.takeChanges();
  const std::size_t frameStart = out.size();
  jumped_ = false;
  if (changes.clearedIn) applyClear(*changes.clearedIn, out);
  applyScrolls(changes.scrolls, screen.cleared(), out);
  drawChangedCells(screen, out);
  ringBells(changes.bells, out);
  placeCursor(screen, frameStart, out);
}

void Renderer::applyClear(std::uint8_t attribute, std::string& out) {
  useAttribute(attribute, out);
  out += sequence::kEraseDisplay;
  jumped_ = true;
  if (!options_.backgroundColorErase) {
    // The erase left the terminal's default colours: blanks in the clear's.
    const console::Cell blank{' ', attribute, true};
    for (int row = 1; row <= rowsShown(); ++row) {
      moveTo(row, 1, out);
      for (int column = 1; column <= columnsShown(); ++column) putCell(row, column, blank, out);
    }
  }
  std::fill(shown_.begin(), shown_.end(), TerminalCell{' ', attribute, true});
}

void Renderer::applyScrolls(int scrolls, bool cleared, std::string& out) {
  if (rowsShown() == 0 || scrolls == 0) return;
  // Before the first clear the rows are the terminal's: the one scrolled in
  // is blank in its default colours, as a line end of its own would leave
  // it, and the model leaves it to the terminal.
  if (!cleared && termAttribute_ != kDefaultColours) {
    out += sequence::kDefaultColours;
    termAttribute_ = kDefaultColours;
  }
  // Index at the bottom of the scroll region.
  const int bottom = scrollRegionBottom();
  for (int i = 0; i < scrolls; ++i) {
    moveTo(bottom, 1, out);
    out += sequence::kIndex;
    jumped_ = true;
    std::copy(shownRow(2), shownRow(kScrollRows + 1), shownRow(1));
    // The new line is blanked in the terminal's colours of the moment,
    // which need not be the model's: let the comparison redraw it.
    std::fill(shownRow(bottom), shownRow(kScrollRows + 1), TerminalCell{});
  }
}

void Renderer::drawChangedCells(const console::Screen& screen, std::string& out) {
  for (int row = 1; row <= rowsShown(); ++row) {
    for (int column = 1; column <= columnsShown(); ++column) {
      if (!differs(screen, row, column)) continue;
      bridgeTo(screen, row, column, out);
      moveTo(row, column, out);
      putCell(row, column, screen.cell(row, column), out);
    }
  }
}

void Renderer::ringBells(int bells, std::string& out) {
  out.append(static_cast<std::size_t>(std::max(bells, 0)), sequence::kBell);
}

void Renderer::placeCursor(const console::Screen& screen, std::size_t frameStart,
                           std::string& out) {
  const console::CursorPosition cursor = screen.cursor();
  const bool wantShown = screen.cursorVisible() && cursor.row <= options_.windowRows &&
                         cursor.column <= options_.windowColumns;
  const bool mayBeShown = cursorShown_ || !cursorStateKnown_;
  if (mayBeShown && (!wantShown || jumped_)) {
    out.insert(frameStart, sequence::kHideCursor);
    cursorShown_ = false;
    cursorStateKnown_ = true;
  }
  if (!wantShown) return;
  // Last: no text follows, so this move need not hide the cursor.
  moveTo(cursor.row, cursor.column, out);
  if (!cursorShown_ || !cursorStateKnown_) out += sequence::kShowCursor;
  cursorShown_ = true;
  cursorStateKnown_ = true;
}

void Renderer::moveTo(int row, int column, std::string& out) {
  if (termRow_ == row && termColumn_ == column) return;
  if (termRow_ == row && termColumn_ == column + 1) {
    // One column back, as the erase of a typed character needs: a
    // backspace, and the cursor only steps over the cell it erases.
    out += sequence::kBackspace;
  } else {
    sequence::appendCursorMove(row, column, out);
    jumped_ = true;
  }
  termRow_ = row;
  termColumn_ = column;
}

void Renderer::useAttribute(std::uint8_t attribute, std::string& out) {
  if (termAttribute_ == attribute) return;
  appendAttributeSequence(attribute, out);
  termAttribute_ = attribute;
}

void Renderer::putCell(int row, int column, const console::Cell& cell, std::string& out) {
  useAttribute(cell.attribute, out);
  appendGlyph(cell.character, out);
  shown_[cellIndex(row, column)] = {cell.character, cell.attribute, true};
  // With autowrap off the cursor stops at the window's last column, but
  // some terminals keep a wrap pending there, from which a backspace does
  // not move: where the cursor stands is not known until the next move.
  termColumn_ = column < std::max(options_.windowColumns, 1) ? column + 1 : 0;
}

// Rewriting a few unchanged cells in the current colours is cheaper than a
// cursor move over them. The glyphs go straight into `out` and are taken
// back when they do not pay: a frame builds nothing on the side.
void Renderer::bridgeTo(const console::Screen& screen, int row, int column, std::string& out) {
  if (termRow_ != row || termColumn_ < 1 || termColumn_ >= column) return;
  const std::size_t bridgeStart = out.size();
  const std::size_t moveLength = cursorMoveLength(row, column);
  for (int c = termColumn_; c < column; ++c) {
    const console::Cell& cell = screen.cell(row, c);
    if (!cell.known || cell.attribute != termAttribute_ || out.size() - bridgeStart > moveLength) {
      out.resize(bridgeStart);
      return;
    }
    appendGlyph(cell.character, out);
  }
  if (out.size() - bridgeStart > moveLength) {
    out.resize(bridgeStart);
    return;
  }
  termColumn_ = column;
}

bool Renderer::differs(const console::Screen& screen, int row, int column) const {
  const console::Cell& cell = screen.cell(row, column);
  if (!cell.known) return false;
  const TerminalCell& shown = shown_[cellIndex(row, column)];
  return !shown.valid || shown.character != cell.character || shown.attribute != cell.attribute;
}

Renderer::ShownCells::iterator Renderer::shownRow(int row) {
  return shown_.begin() + static_cast<std::ptrdiff_t>(cellIndex(row, 1));
}

int Renderer::scrollRegionBottom() const { return std::min(kScrollRows, rowsShown()); }
int Renderer::rowsShown() const { return std::clamp(options_.windowRows, 0, kRows); }
int Renderer::columnsShown() const { return std::clamp(options_.windowColumns, 0, kColumns); }

bool colorTermPromisesTrueColor(const char* colorterm) {
  if (colorterm == nullptr) return false;
  const std::string_view value = colorterm;
  return value == "truecolor" || value == "24bit";
}

}  // namespace protocol
