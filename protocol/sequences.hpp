#pragma once
// Every byte the program sends to the terminal that is not text: one table
// of the sequences, each with what it does and why it is sent, and
// functions for the ones that take numbers. Pure: platform/ only writes
// what is built here.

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
// Linux console has it too).
inline constexpr std::string_view kIndex =
    "\x1b"
    "D";
// CSI 2J: erases the whole window, beyond 25x80 too.
inline constexpr std::string_view kEraseDisplay = "\x1b[2J";
// SGR 0: the terminal's own colours.
inline constexpr std::string_view kDefaultColours = "\x1b[0m";
// BEL: code 7 written to the screen.
inline constexpr char kBell = '\a';
// BS: one column back.
inline constexpr char kBackspace = '\b';
// CR LF: the start of the next row, scrolling at the bottom.
inline constexpr std::string_view kLineEnd = "\r\n";

// CSI row;col H, in its shortest form: the cursor to row `row`, column
// `column` (1-based).
void appendCursorMove(int row, int column, std::string& out);
// ESC 7 CSI 1;bottom r ESC 8: rows 1-`bottom` scroll, the rows below never
// move; the cursor stays where it is. Nothing for a region of fewer than
// two rows.
void appendScrollRegion(int bottom, std::string& out);
// ESC 7 CSI r ESC 8: the whole window scrolls again; the cursor stays where
// it is.
void appendScrollRegionReset(std::string& out);
// SGR p;p;...: the colours and attributes `parameters` select.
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
