#pragma once
// Every byte the program sends to the terminal that is not text: one table
// of the sequences, each with what it does, why and where it is sent, and
// functions for the ones that take numbers. The renderer (render.hpp) and
// the display (platform/display.hpp) send them; this is the one place that
// describes them. Pure: platform/ only writes what is built here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace protocol::sequence {

// CSI ?25l: the cursor hidden, while the program owns the screen and while
// a frame moves the cursor across the text.
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// CSI ?25h: the cursor shown, for an entry and on the way out.
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// CSI ?7l: autowrap off, so that writing the bottom-right cell never scrolls.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
// CSI ?7h: autowrap on again, as the shell expects it.
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// CSI r: the scroll region reset to the whole window; homes the cursor.
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";
// ESC 7 / ESC 8: save and restore the cursor, around a change of the scroll
// region, which homes it.
inline constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
inline constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
// ESC D: index, one row down, scrolling the region at its bottom row (the
// Linux console has it too). The renderer scrolls the region by a cursor
// move to its real bottom row (row 24, or the last row of a shorter
// window) and this.
inline constexpr std::string_view kIndex =
    "\x1b"
    "D";
// CSI 2J: erases the whole window, beyond 25x80 too (the screen's clear). A
// terminal without background-colour erase blanks in its default colours,
// so it also gets the blanks written.
inline constexpr std::string_view kEraseDisplay = "\x1b[2J";
// SGR 0: the terminal's own colours: at the end, and before a scroll that
// comes before the first clear (the rows scrolled in are the terminal's).
inline constexpr std::string_view kDefaultColours = "\x1b[0m";
// BEL: code 7 written to the screen.
inline constexpr char kBell = '\a';
// BS: one column back (the erase of a typed character), never after a
// write into the window's last column: there some terminals keep a wrap
// pending and the backspace does not move, so the cursor counts as unknown.
inline constexpr char kBackspace = '\b';
// CR LF: the start of the next row, scrolling at the bottom: a report
// before the first clear goes on the row below the cursor, the whole
// window scrolling at its bottom.
inline constexpr std::string_view kLineEnd = "\r\n";

// CSI row;col H, in its shortest form: the cursor to row `row`, column
// `column` (1-based); every run of cells starts with one unless the
// terminal's cursor is already there.
void appendCursorMove(int row, int column, std::string& out);
// ESC 7 CSI 1;bottom r ESC 8: rows 1-`bottom` scroll (1-24, fewer in a
// shorter window), the rows below never move (row 25 stays); the cursor
// stays where it is, though the region's change homes it. Nothing for a region of fewer than
// two rows.
void appendScrollRegion(int bottom, std::string& out);
// ESC 7 CSI r ESC 8: the whole window scrolls again; the cursor stays where
// it is.
void appendScrollRegionReset(std::string& out);
// SGR p;p;...: the colours and attributes `parameters` select: 0;3x;4x[;5]
// for a run of cells, sent only when they change, always explicit (never
// 39/49, so that black stays black); 38;2;r;g;b in place of 3x/9x when
// COLORTERM promises 24-bit colour.
void appendGraphicRendition(std::span<const int> parameters, std::string& out);

// The modes the program owns while it runs. They are set in this order at
// the take-over and after a stop, and every way out undoes them in reverse.
enum class OwnedMode : std::uint8_t {
  kHiddenCursor,  // kHideCursor; undone by kShowCursor
  kNoAutowrap,    // kAutowrapOff; undone by kAutowrapOn
  kScrollRegion,  // appendScrollRegion; undone by appendScrollRegionReset
};
inline constexpr std::array kOwnedModes{OwnedMode::kHiddenCursor, OwnedMode::kNoAutowrap,
                                        OwnedMode::kScrollRegion};
// Sets `mode`; the scroll region ends at row `scrollBottom`.
void appendSet(OwnedMode mode, int scrollBottom, std::string& out);
void appendUndo(OwnedMode mode, std::string& out);
// Every owned mode, in order.
void appendSetAll(int scrollBottom, std::string& out);

// Bytes fixed at compile time, for a path that may not allocate.
struct FixedBytes {
  std::array<char, 64> bytes{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};
constexpr FixedBytes join(std::initializer_list<std::string_view> parts) {
  FixedBytes joined;
  for (const std::string_view part : parts) {
    for (const char c : part) joined.bytes.at(joined.size++) = c;
  }
  return joined;
}

// What gives the terminal back when nothing may be built: the owned modes
// undone in reverse (no position known, so the cursor is not moved), the
// terminal's own colours, then the cursor shown.
inline constexpr FixedBytes kEmergencyRestore = join(
    {kSaveCursor, kResetScrollRegion, kRestoreCursor, kAutowrapOn, kDefaultColours, kShowCursor});

}  // namespace protocol::sequence
