#pragma once
// Turns the screen model into terminal output. Pure: it appends bytes to a
// string and does no I/O, so tests feed its output to an emulator. The
// sequences it sends, and why, are in sequences.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/screen.hpp"

namespace protocol {

struct RenderOptions {
  bool utf8 = true;        // glyphs as UTF-8; else printable ASCII and '?'
  bool trueColor = false;  // exact VGA palette as 24-bit colour
  // The terminal erases in the current background colour (terminfo's bce);
  // without it, erased cells take the terminal's default colours.
  bool backgroundColorErase = true;
  int windowRows = console::kRows;
  int windowColumns = console::kColumns;
};

class Renderer {
 public:
  explicit Renderer(RenderOptions options);

  // Appends what brings the terminal from what it shows to what `screen`
  // holds, taking the screen's changes. Cells never written since the
  // take-over are not drawn; nothing is drawn outside the window.
  void render(console::Screen& screen, std::string& out);

  // Forget what the terminal shows (after a resize, a suspend, or whenever
  // unsure): the next render redraws every known cell and resends cursor
  // and colours.
  void invalidate();
  void setWindowSize(int rows, int columns);
  const RenderOptions& options() const { return options_; }
  // The last row of the scroll region: row 24, or the window's last row
  // when it is shorter (0 for no window).
  int scrollRegionBottom() const;

  // Appends the SGR sequence that selects `attribute`.
  void appendAttributeSequence(std::uint8_t attribute, std::string& out) const;
  // The bytes that show code page 437 code `code`.
  void appendGlyph(std::uint8_t code, std::string& out) const;

 private:
  struct TerminalCell {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    bool valid = false;  // false: we do not know what the terminal shows there
  };
  // A member array, not a heap block: a renderer takes no memory of its own.
  using ShownCells = std::array<TerminalCell, std::size_t{console::kRows} * console::kColumns>;

  // The steps of a frame, in this order; each appends to `out`.
  void applyClear(std::uint8_t attribute, std::string& out);
  // `cleared`: the screen has been cleared since the take-over.
  void applyScrolls(int scrolls, bool cleared, std::string& out);
  void drawChangedCells(const console::Screen& screen, std::string& out);
  static void ringBells(int bells, std::string& out);
  // `frameStart`: where this frame's bytes begin in `out`.
  void placeCursor(const console::Screen& screen, std::size_t frameStart, std::string& out);

  void moveTo(int row, int column, std::string& out);
  void useAttribute(std::uint8_t attribute, std::string& out);
  void putCell(int row, int column, const console::Cell& cell, std::string& out);
  void bridgeTo(const console::Screen& screen, int row, int column, std::string& out);
  bool differs(const console::Screen& screen, int row, int column) const;
  ShownCells::iterator shownRow(int row);  // its first cell
  int rowsShown() const;
  int columnsShown() const;

  RenderOptions options_;
  ShownCells shown_{};  // what the terminal shows
  int termRow_ = 0;     // terminal cursor, 0 when unknown
  int termColumn_ = 0;
  int termAttribute_ = -1;   // SGR in force, -1 when unknown (see kDefaultColours)
  bool cursorShown_ = true;  // unknown counts as shown, so we hide it
  bool cursorStateKnown_ = false;
  // Whether the cursor has jumped during the frame being rendered; if it
  // has while shown, it is hidden for the frame so it never runs across
  // the text.
  bool jumped_ = false;
};

// Parses COLORTERM's value: true for "truecolor" and "24bit".
bool colorTermPromisesTrueColor(const char* colorterm);

}  // namespace protocol
