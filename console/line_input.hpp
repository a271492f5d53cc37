#pragma once
// Keyboard line input: the prompt, the line editor, and the item readers that
// take texts and numbers off the entered line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/key.hpp"
#include "console/screen.hpp"
#include "console/number_syntax.hpp"

namespace console {

inline constexpr std::size_t kMaxLineLength = 255;

// The program's one input line; every input statement replaces it.
struct InputLine {
  std::string characters;        // 0 to 255 8-bit codes, as the keys delivered them
  std::size_t readPosition = 0;  // only moves forward
};

// The line editor as a state machine, so that the caller keeps the loop.
class LineEditor {
 public:
  // Begins an entry at the screen's cursor; shows the cursor for it.
  void start(Screen& screen);
  // Acts on one key; true once Enter has ended the entry (the cursor
  // visibility from before the entry is then back).
  bool feed(Key key, Screen& screen);
  const std::string& line() const { return line_; }

 private:
  void erase(Screen& screen);  // the Backspace action
  std::string line_;
  bool visibleBefore_ = false;
};

// Reads keys until Enter; returns the characters entered.
std::string editLine(Screen& screen, KeySource& keys);

// The prompt (nothing when empty), "? " when questionMark, the entry, and a
// line end when lineEnd. The entry becomes `line`, read position 0.
void readInputLine(Screen& screen, KeySource& keys, InputLine& line,
                   std::string_view prompt, bool questionMark, bool lineEnd);

// The next item as a text: quoted or unquoted, up to a comma. Error 14 when
// there is no memory to store it.
std::string takeTextItem(InputLine& line);

// The next item as a number, with a 64-bit significand; 0 when the
// characters form no number.
long double takeNumberItem(InputLine& line);

}  // namespace console
