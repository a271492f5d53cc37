/*
 * Turns single keys into an edited, echoed line and then takes items off that line from left to
 * right. InputStatement writes the prompt and passes keys to its LineEditor until Enter. The item
 * readers share the line's readPosition, each going on where the last stopped, so the order of
 * calls decides which item a caller gets. An exhausted line gives an empty text or 0.
 */
#include "console/line_input.hpp"

#include "console/control_codes.hpp"

namespace console {
namespace {

// Cursor left (29), a blank, cursor left: the screen's own cursor left goes
// back over the end of a row, so erasing follows an entry that wrapped.
constexpr char kCursorLeft = static_cast<char>(code::kCursorLeft);
// The closing '\0' ends the string for the conversion to string_view, so three characters reach
// the screen.
constexpr char kEraseLast[] = {kCursorLeft, ' ', kCursorLeft, '\0'};

constexpr bool isItemBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The Backspace action: the last character off the line and off the screen.
void erase(Screen& screen, std::string& typed) {
  typed.pop_back();
  screen.writeChars(kEraseLast);
}

void skipItemBlanks(InputLine& line) {
  while (line.readPosition < line.characters.size() &&
         isItemBlank(line.characters[line.readPosition])) {
    ++line.readPosition;
  }
}

}  // namespace

void LineEditor::start(Screen& screen, InputLine& line) {
  line.characters.clear();  // its room stays
  line.readPosition = 0;
  // Read before the cursor is switched on, since Enter puts this value back.
  visibleBefore_ = screen.cursorVisible();
  screen.setCursorVisible(true);
}

bool LineEditor::feed(Key key, Screen& screen, InputLine& line) {
  std::string& typed = line.characters;
  switch (key.kind) {
    case KeyKind::kEnter:
      screen.setCursorVisible(visibleBefore_);
      return true;
    case KeyKind::kBackspace:
    case KeyKind::kLeftArrow:
      if (!typed.empty()) erase(screen, typed);
      break;
    // Erased one by one, so that each step also blanks its cell on the screen; text before the
    // entry, such as a prompt, stays.
    case KeyKind::kEscape:
      while (!typed.empty()) erase(screen, typed);
      break;
    case KeyKind::kCharacter:
      // In a full line a further character is neither stored nor echoed, which keeps line and
      // screen in step.
      if (typed.size() < kMaxLineLength) {
        const char c = static_cast<char>(key.code);
        typed.push_back(c);
        screen.writeChars(std::string_view(&c, 1));
      }
      break;
  }
  return false;
}

void InputStatement::start(Screen& screen, InputLine& line, std::string_view prompt,
                           bool questionMark, bool lineEnd) {
  if (!prompt.empty()) screen.writeChars(prompt);
  if (questionMark) screen.writeChars("? ");
  lineEnd_ = lineEnd;
  editor_.start(screen, line);
}

bool InputStatement::feed(Key key, Screen& screen, InputLine& line) {
  if (!editor_.feed(key, screen, line)) return false;
  if (lineEnd_) screen.writeChars("\r");
  return true;
}

// From `"a,b" ,c` this takes a,b and stops at c. Unquoted text keeps its trailing blanks, and a
// quote left open takes the rest of the line.
std::string takeTextItem(InputLine& line) {
  const std::string_view all = line.characters;
  skipItemBlanks(line);
  std::string_view text;
  if (line.readPosition < all.size() && all[line.readPosition] == '"') {
    const std::size_t first = line.readPosition + 1;
    const std::size_t quote = all.find('"', first);
    const std::size_t last = quote == std::string_view::npos ? all.size() : quote;
    text = all.substr(first, last - first);
    line.readPosition = quote == std::string_view::npos ? all.size() : quote + 1;
    skipItemBlanks(line);
  } else if (line.readPosition < all.size()) {
    const std::size_t comma = all.find(',', line.readPosition);
    const std::size_t last = comma == std::string_view::npos ? all.size() : comma;
    text = all.substr(line.readPosition, last - line.readPosition);
    line.readPosition = last;
  }
  if (line.readPosition < all.size() && all[line.readPosition] == ',') ++line.readPosition;
  return std::string(text);
}

// From `12 , 5` this gives 12 and stops at the 5. From `x,5` it gives 0 and stays at the x, as no
// characters were used and no comma follows directly.
ExtendedNumber takeNumberItem(InputLine& line) {
  skipItemBlanks(line);
  const std::string_view all = line.characters;
  const ParsedNumber number =
      parseNumber(line.readPosition < all.size() ? all.substr(line.readPosition) : "");
  line.readPosition += number.used;
  skipItemBlanks(line);
  if (line.readPosition < line.characters.size() && line.characters[line.readPosition] == ',') {
    ++line.readPosition;
    skipItemBlanks(line);
  }
  return number.value;
}

}  // namespace console
