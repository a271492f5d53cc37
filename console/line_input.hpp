#pragma once
// Keyboard line input: the prompt, the line editor, and the item readers that
// take texts and numbers off the entered line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/key.hpp"
#include "console/number_syntax.hpp"
#include "console/screen.hpp"

namespace console {

inline constexpr std::size_t kMaxLineLength = 255;

// The program's one input line; every input statement replaces it. It is
// the typed line's one home: the line editor types into it, and the item
// readers take their items off it.
struct InputLine {
  // 0 to 255 8-bit codes, as the keys delivered them. The program's line
  // has room for all 255 from its start (control/startup.cpp), so typing
  // never asks for memory.
  std::string characters;
  std::size_t readPosition = 0;  // only moves forward
};

// The line editor as a state machine, so that the caller keeps the loop.
// It edits the entry in the line it is given, the same one from start to
// the Enter that ends it.
class LineEditor {
 public:
  // Begins an entry at the screen's cursor, `line` emptied for it; shows
  // the cursor for it.
  void start(Screen& screen, InputLine& line);
  // Acts on one key; true once Enter has ended the entry (the cursor
  // visibility from before the entry is then back).
  bool feed(Key key, Screen& screen, InputLine& line);

 private:
  bool visibleBefore_ = false;
};

// An input statement, with the caller keeping the loop: start prints the
// prompt (nothing when empty) and "? " when questionMark, and starts the
// editor on `line` at the cursor; feed acts on one key, and once Enter has
// ended the entry it writes a line end when lineEnd and gives true, the
// entry standing in `line` from read position 0.
class InputStatement {
 public:
  void start(Screen& screen, InputLine& line, std::string_view prompt, bool questionMark,
             bool lineEnd);
  bool feed(Key key, Screen& screen, InputLine& line);

 private:
  LineEditor editor_;
  bool lineEnd_ = true;
};

// The next item as a text: quoted or unquoted, up to a comma.
std::string takeTextItem(InputLine& line);

// The next item as a number, with a 64-bit significand; 0 when the
// characters form no number.
ExtendedNumber takeNumberItem(InputLine& line);

}  // namespace console
