#pragma once
// Turns the screen model into terminal output. Pure: it appends bytes to a
// string and does no I/O, so tests feed its output to an emulator.
//
// Sequences it emits, and why:
//   CSI row;col H     cursor position: every run of cells starts with one
//                     unless the terminal's cursor is already there
//   SGR 0;3x;4x[;5]   colours of a run of cells, sent only when they change;
//                     always explicit (never 39/49), so black stays black
//   SGR 38;2;r;g;b    instead of 3x/9x when COLORTERM promises 24-bit colour
//   CSI 2J            clearScreen: the whole window, beyond 25x80 too
//   CSI 24;1H ESC D   scrolls the scroll region (rows 1-24) by one row;
//                     ESC D is index, which the Linux console has as well
//   BEL               code 7
//   BS                one column back (the erase of a typed character)
//   CSI ?25l / ?25h   hide / show the cursor

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.hpp"

namespace platform {

struct RenderOptions {
  bool utf8 = true;        // glyphs as UTF-8; else printable ASCII and '?'
  bool trueColor = false;  // exact VGA palette as 24-bit colour
  int windowRows = console::kRows;
  int windowColumns = console::kColumns;
};

class Renderer {
 public:
  explicit Renderer(RenderOptions options);

  // Appends what brings the terminal from what it shows to what `screen`
  // holds, taking the screen's change log. Cells never written since the
  // take-over are not drawn; nothing is drawn outside the window.
  void render(console::Screen& screen, std::string& out);

  // Forget what the terminal shows (after a resize, a suspend, or whenever
  // unsure): the next render redraws every known cell and resends cursor
  // and colours.
  void invalidate();
  void setWindowSize(int rows, int columns);
  const RenderOptions& options() const { return options_; }

  // The SGR sequence that selects `attribute`.
  std::string attributeSequence(std::uint8_t attribute) const;
  // The bytes that show code page 437 code `code`.
  void appendGlyph(std::uint8_t code, std::string& out) const;

 private:
  struct TerminalCell {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    bool valid = false;  // false: we do not know what the terminal shows there
  };
  // Implementation state; see render.cpp.
  RenderOptions options_;
  std::vector<TerminalCell> shown_;  // kRows x kColumns, what the terminal shows
  int termRow_ = 0;                  // terminal cursor, 0 when unknown
  int termColumn_ = 0;
  int termAttribute_ = -1;           // SGR in force, -1 when unknown
  bool cursorShown_ = true;          // unknown counts as shown, so we hide it
  bool cursorStateKnown_ = false;
};

// CSI row;col H, in its shortest form.
void appendCursorMove(int row, int column, std::string& out);

// Parses COLORTERM's value: true for "truecolor" and "24bit".
bool colorTermPromisesTrueColor(const char* colorterm);

}  // namespace platform
