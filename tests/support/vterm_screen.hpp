#pragma once
// An in-process terminal emulator (libvterm) for tests: feed it bytes, then
// read its cells, colours and cursor.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testing_support {

struct EmulatorCell {
  char32_t character = U' ';  // U' ' for an empty cell
  int foreground = -1;        // palette index 0-15, -1 when default or RGB
  int background = -1;
  std::uint32_t foregroundRgb = 0;  // 0xRRGGBB, always filled
  std::uint32_t backgroundRgb = 0;
  bool blink = false;
  bool bold = false;
  bool defaultForeground = false;  // the terminal's default colour, not an explicit one
  bool defaultBackground = false;
};

// Ways in which real terminals part from the emulator, played over it.
struct TerminalQuirks {
  // As kitty: with autowrap off, a write into the last column leaves a wrap
  // pending, and a backspace or a cursor-left then counts from one column
  // beyond it (the backspace does not move at all).
  bool pendingWrap = false;
  // As GNU screen by default: no background-colour erase. Erasing, and the
  // rows a scroll brings, take the default colours, not the current
  // background. (A scroll caused by autowrap is not covered.)
  bool noBackgroundColorErase = false;
};

class VtermScreen {
 public:
  VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  void setQuirks(TerminalQuirks quirks) { quirks_ = quirks; }
  // With pendingWrap: cursor moves other than a backspace, a cursor-left
  // and the absolute ones made while a wrap was pending. Terminals differ
  // on where those go, so a program must not make them.
  int movesFromPendingWrap() const { return movesFromPendingWrap_; }
  // Bytes the terminal sends back (answers to queries such as CSI 6n).
  std::string takeReplies();
  void resize(int rows, int columns);

  // Rows and columns from 1.
  EmulatorCell cell(int row, int column) const;
  // The row as UTF-8 text, trailing blanks kept, empty cells as blanks.
  std::string rowText(int row) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const;
  int bells() const { return bells_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Lines pushed into the scrollback, as UTF-8 text.
  const std::vector<std::string>& scrollback() const { return scrollback_; }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  int bells_ = 0;
  bool cursorVisible_ = true;
  std::vector<std::string> scrollback_;
  std::string replies_;
  friend struct VtermCallbacks;

  // The quirks see the bytes a sequence at a time.
  enum class Parse { kGround, kEscape, kCsi, kString, kStringEscape };
  void feedByte(char byte);
  void apply(const std::string& unit);
  void feedRaw(std::string_view bytes);
  void feedWithoutBackgroundErase(std::string_view unit);
  TerminalQuirks quirks_;
  Parse parse_ = Parse::kGround;
  std::string unit_;  // the sequence being read
  bool autowrap_ = true;
  bool wrapPending_ = false;
  int movesFromPendingWrap_ = 0;
};

}  // namespace testing_support
