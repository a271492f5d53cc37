#pragma once
// The 25x80 text screen as a pure model: cells with PC attributes, the
// cursor, the colours and the scroll rules. No I/O: the platform renderer
// reads the cells and the changes and brings the terminal up to date.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1 to 24 scroll; row 25 never moves
inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
constexpr int foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
constexpr int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
constexpr bool blinkOf(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

struct Cell {
  std::uint8_t character = ' ';  // code page 437 code
  std::uint8_t attribute = kLightGreyOnBlack;
  bool known = false;  // false: never written since the take-over; the terminal keeps its own
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CursorPosition {
  int row = 1;     // 1 to 25
  int column = 1;  // 1 to 80
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// What happened to the screen since the renderer last looked, beyond cell
// contents (the renderer compares cells): how the cells it already drew have
// been erased or moved. A clear wipes out every scroll before it, so a clear
// (if any) always comes first, then the scrolls.
struct ScreenChanges {
  std::optional<std::uint8_t> clearedIn;  // every row blanked in this attribute
  int scrolls = 0;                        // rows 2-24 moved up into 1-23, row 24 blanked
  int bells = 0;                          // code 7 written this many times
  friend bool operator==(const ScreenChanges&, const ScreenChanges&) = default;
};

class Screen {
 public:
  // The take-over: the display's cursor position is kept (clamped to the
  // screen), the cells are left as the display has them (unknown), colours
  // become 7 on 0 and the cursor is hidden.
  explicit Screen(CursorPosition start = {});

  // Character output, acting on control codes 7, 9, 10, 11, 12, 13, 28-31.
  void writeChars(std::string_view characters);
  // Print items: the fit rule, then writeChars.
  void printText(std::string_view text);
  void printNumber(float value);  // error 6 when not finite; nothing written then
  void endLine();                 // writeChars of code 13
  void tabTo(std::int16_t n);
  void placeCursor(std::int16_t row, std::int16_t column);  // error 5 when out of range
  void clearScreen();
  void setColors(std::int16_t foreground, std::int16_t background, std::int16_t border);
  void setCursorVisible(bool visible);
  void resetColors();
  // End of the run: the cursor is shown at the cursor position with the
  // visibility it had when the program started.
  void releaseScreen();

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  CursorPosition cursor() const { return cursor_; }
  std::uint8_t currentAttribute() const { return currentAttribute_; }
  bool cursorVisible() const { return cursorVisible_; }
  // Whether clearScreen has run: from then on every cell is known.
  bool cleared() const { return cleared_; }

  // Hands the changes to the renderer and starts afresh.
  ScreenChanges takeChanges();

 private:
  friend struct ScreenProbe;  // the tests' view of the state below
  static constexpr std::size_t index(int row, int column) {
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
  }
  void putCharacter(std::uint8_t c, bool lastOfOutput);
  void advancePastColumn80(bool lastOfOutput);
  void newLine();
  void scrollArea();
  void blankRow(int row);

  std::array<Cell, std::size_t{kRows} * kColumns> cells_{};
  CursorPosition cursor_;
  std::uint8_t currentAttribute_ = kLightGreyOnBlack;
  int borderColor_ = 0;      // kept, never displayed: a terminal has no border
  bool scrollOwed_ = false;  // a scroll waits for the next character of any kind
  bool cursorVisible_ = false;
  bool startCursorVisible_ = true;  // a terminal's cursor cannot be queried; assumed shown
  bool cleared_ = false;            // clearScreen has run since the take-over
  ScreenChanges changes_;
};

}  // namespace console
