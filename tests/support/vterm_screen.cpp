/*
 * Feeds terminal output to libvterm and reads back cells, cursor and side effects. Without quirks
 * the bytes go straight through; with one on, they pass a small parser that gathers each control
 * sequence whole, so that it can be dropped, shortened or wrapped in colour changes before
 * libvterm sees it. libvterm calls back during the feed to record bells, cursor visibility,
 * scrolled-off lines and replies. The autowrap state is followed only while a quirk is on, so
 * quirks belong before the first feed.
 */
#include "tests/support/vterm_screen.hpp"

#include <vterm.h>

#include <stdexcept>

#include "protocol/cp437.hpp"

namespace testing_support {

namespace {

// Takes only the first code point of each cell, so combining marks are left out.
std::string cellsText(int columns, const VTermScreenCell* cells) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    const std::uint32_t ch = cells[c].chars[0];
    if (ch == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide character
    protocol::appendUtf8(ch == 0 ? U' ' : static_cast<char32_t>(ch), text);
  }
  return text;
}

}  // namespace

// The C callbacks reach the object's private counters through this friend.
struct VtermCallbacks {
  // The user pointer is the `this` given in the constructor, so the object must stay at one
  // address while vt_ lives.
  static VtermScreen& self(void* user) { return *static_cast<VtermScreen*>(user); }

  static int bell(void* user) {
    ++self(user).bells_;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) self(user).cursorVisible_ = value->boolean != 0;
    return 1;
  }
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    self(user).scrollback_.push_back(cellsText(columns, cells));
    return 1;
  }
  static void output(const char* bytes, std::size_t length, void* user) {
    self(user).replies_.append(bytes, length);
  }

  // libvterm keeps a pointer to this table rather than a copy, hence the static storage.
  static constexpr VTermScreenCallbacks kScreen{
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &settermprop,
      .bell = &bell,
      .resize = nullptr,
      .sb_pushline = &pushLine,
      .sb_popline = nullptr,
  };
};

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Set before the reset below, so that property changes the reset reports are recorded too.
  vterm_screen_set_callbacks(screen_, &VtermCallbacks::kScreen, this);
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  vterm_screen_reset(screen_, 1);
}

// Frees the screen layer as well; screen_ is not owned separately.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  // parse_ and unit_ outlive the call, so a sequence may be split between two feeds.
  if (quirks_.pendingWrap || quirks_.noBackgroundColorErase) {
    for (const char byte : bytes) feedByte(byte);
  } else {
    feedRaw(bytes);
  }
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::feedRaw(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {

constexpr char kEsc = '\x1b';

// A sequence's final byte, and whether it is a CSI one.
struct Unit {
  bool csi = false;
  bool escape = false;  // ESC and one byte
  char final = 0;
};

// The unit must not be empty. A CSI unit has at least three bytes, which lets callers look at
// unit[2] without a check.
Unit unitOf(const std::string& unit) {
  Unit u;
  u.final = unit.back();
  u.csi = unit.size() >= 3 && unit[0] == kEsc && unit[1] == '[';
  u.escape = unit.size() == 2 && unit[0] == kEsc;
  return u;
}

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Moves that leave the column where the terminal says, whatever was pending.
bool movesAbsolutely(const Unit& u, const std::string& unit) {
  if (u.csi) return isOneOf(u.final, "EFGHf`r");
  if (u.escape) return isOneOf(u.final, "E8c");
  return unit == "\r";
}

bool movesRelatively(const Unit& u, const std::string& unit) {
  if (u.csi) return isOneOf(u.final, "ABCDIZadeLM");
  if (u.escape) return isOneOf(u.final, "DM");
  return unit.size() == 1 && isOneOf(unit[0], "\b\t\n\v\f");
}

// Includes line feeds, index moves, and inserted or deleted lines and characters, since these can
// bring in blank cells that take the background. Sequences marked with '?' are left out.
bool erases(const Unit& u, const std::string& unit) {
  if (u.csi) return unit[2] != '?' && isOneOf(u.final, "JKXLMP@ST");
  if (u.escape) return isOneOf(u.final, "DEM");
  return unit.size() == 1 && isOneOf(unit[0], "\n\v\f");
}

// The count of a CSI sequence with one parameter; 1 when it is left out or 0.
int countOf(const std::string& unit) {
  int count = 0;
  // Stops before the final byte: ESC[12D gives 12, and ESC[D has no digits and gives 1.
  for (std::size_t i = 2; i + 1 < unit.size() && unit[i] >= '0' && unit[i] <= '9'; ++i) {
    count = count * 10 + (unit[i] - '0');
  }
  return count == 0 ? 1 : count;
}

}  // namespace

void VtermScreen::feedByte(char byte) {
  const auto u = static_cast<unsigned char>(byte);
  switch (parse_) {
    case Parse::kGround:
      if (byte == kEsc) {
        unit_.assign(1, byte);
        parse_ = Parse::kEscape;
      } else if (u < 0x20 || u == 0x7F) {
        apply(std::string(1, byte));
      } else if (u >= 0x80 && u < 0xC0) {
        // Leaves wrapPending_ as the lead byte set it.
        feedRaw(std::string_view(&byte, 1));  // the rest of a UTF-8 character
      } else {
        // A glyph: written into the last column with autowrap off, it
        // leaves the wrap pending.
        const bool intoLastColumn = !autowrap_ && cursorColumn() == columns_;
        feedRaw(std::string_view(&byte, 1));
        // Every glyph sets the flag anew: on an 80-column screen one written at column 80 sets it,
        // one at column 79 clears it. The column is read before the write, because afterwards the
        // cursor has moved.
        wrapPending_ = intoLastColumn;
      }
      break;
    case Parse::kEscape:
      unit_ += byte;
      if (byte == '[') {
        parse_ = Parse::kCsi;
      } else if (isOneOf(byte, "]P_^X")) {
        parse_ = Parse::kString;
      } else if (u < 0x20 || u > 0x2F) {
        // Bytes 0x20 to 0x2F are intermediates and keep the sequence open, so ESC ( B is applied
        // as one unit of three bytes.
        parse_ = Parse::kGround;
        apply(unit_);
      }
      break;
    case Parse::kCsi:
      unit_ += byte;
      // Parameters and intermediates lie below 0x40, so ESC[1;5H is held back until the H.
      if (u >= 0x40 && u <= 0x7E) {
        parse_ = Parse::kGround;
        apply(unit_);
      }
      break;
    case Parse::kString:
      unit_ += byte;
      if (byte == '\a') {
        parse_ = Parse::kGround;
        apply(unit_);
      } else if (byte == kEsc) {
        parse_ = Parse::kStringEscape;
      }
      break;
    case Parse::kStringEscape:
      unit_ += byte;
      // ESC ends the string only together with a backslash; with another byte it counts as
      // content.
      parse_ = byte == '\\' ? Parse::kGround : Parse::kString;
      if (parse_ == Parse::kGround) apply(unit_);
      break;
  }
}

// Autowrap is noted first, then a pending wrap is settled, and what remains goes to the emulator,
// so both quirks can act on the same unit.
void VtermScreen::apply(const std::string& unit) {
  const Unit u = unitOf(unit);
  if (u.csi && unit[2] == '?' && (u.final == 'h' || u.final == 'l')) {
    // Private modes; autowrap is 7.
    std::string_view modes = std::string_view(unit).substr(3, unit.size() - 4);
    // One sequence may carry several modes: in ESC[?25;7l the list is "25;7", the first pass skips
    // 25 and the second turns autowrap off.
    for (;;) {
      const auto semicolon = modes.find(';');
      if (modes.substr(0, semicolon) == "7") autowrap_ = u.final == 'h';
      if (semicolon == std::string_view::npos) break;
      modes.remove_prefix(semicolon + 1);
    }
  }
  if (quirks_.pendingWrap && wrapPending_) {
    if (unit == "\b") {
      wrapPending_ = false;
      // The emulator's cursor already stands on the last column, so feeding the backspace would
      // move it one too far.
      return;  // from one beyond the last column back onto it
    }
    if (u.csi && u.final == 'D') {
      wrapPending_ = false;
      // The count starts one beyond the last column, where the emulator does not stand. With 80
      // columns, ESC[3D goes from 81 to 78, which is two steps from 80. A count of 1 sends
      // nothing, as a parameter of 0 would still move by one.
      const int count = countOf(unit) - 1;
      if (count > 0) feedRaw("\x1b[" + std::to_string(count) + "D");
      return;
    }
    if (movesAbsolutely(u, unit)) {
      wrapPending_ = false;
    } else if (movesRelatively(u, unit)) {
      wrapPending_ = false;
      // Only counted: the move is still fed below unchanged. Units in neither group, such as a
      // colour change, leave the wrap pending.
      ++movesFromPendingWrap_;
    }
  }
  if (quirks_.noBackgroundColorErase && erases(u, unit)) {
    feedWithoutBackgroundErase(unit);
  } else {
    feedRaw(unit);
  }
}

// Switches to the default background for the one unit and then puts the pen's background back. The
// pen is read from libvterm, so the colour need not be followed here, and the other attributes are
// untouched.
void VtermScreen::feedWithoutBackgroundErase(std::string_view unit) {
  VTermValue pen{};
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &pen);
  feedRaw("\x1b[49m");
  feedRaw(unit);
  const VTermColor& background = pen.color;
  // The 49 above has already left the pen as it was.
  if (VTERM_COLOR_IS_DEFAULT_BG(&background)) return;
  if (VTERM_COLOR_IS_INDEXED(&background)) {
    feedRaw("\x1b[48;5;" + std::to_string(background.indexed.idx) + "m");
  } else {
    feedRaw("\x1b[48;2;" + std::to_string(background.rgb.red) + ";" +
            std::to_string(background.rgb.green) + ";" + std::to_string(background.rgb.blue) + "m");
  }
}

std::string VtermScreen::takeReplies() {
  std::string replies;
  // Swapping empties the store, so each reply is handed out once.
  replies.swap(replies_);
  return replies;
}

void VtermScreen::resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
  // The range checks and the last-column test use these, so they must follow the emulator's size.
  rows_ = rows;
  columns_ = columns;
}

EmulatorCell VtermScreen::cell(int row, int column) const {
  EmulatorCell result;
  VTermScreenCell raw{};
  // A position off the screen yields a default cell: a blank, with both default-colour flags
  // false.
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) == 0) {
    return result;
  }
  const std::uint32_t ch = raw.chars[0];
  // The right half of a wide character reads as a blank here, whereas rowText() skips it.
  result.character =
      (ch == 0 || ch == static_cast<std::uint32_t>(-1)) ? U' ' : static_cast<char32_t>(ch);
  result.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  result.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  // An RGB colour is not indexed, so the palette number stays -1.
  if (VTERM_COLOR_IS_INDEXED(&raw.fg)) result.foreground = raw.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&raw.bg)) result.background = raw.bg.indexed.idx;
  // Default colours are reported as indexed by some builds; they are not an
  // explicit palette choice.
  if (result.defaultForeground) result.foreground = -1;
  if (result.defaultBackground) result.background = -1;
  // Copies, because the conversion overwrites the colour it is given.
  VTermColor fg = raw.fg;
  VTermColor bg = raw.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  // Red 170, green 85 and blue 0 give 0xAA5500.
  result.foregroundRgb =
      (std::uint32_t{fg.rgb.red} << 16) | (std::uint32_t{fg.rgb.green} << 8) | fg.rgb.blue;
  result.backgroundRgb =
      (std::uint32_t{bg.rgb.red} << 16) | (std::uint32_t{bg.rgb.green} << 8) | bg.rgb.blue;
  result.blink = raw.attrs.blink != 0;
  result.bold = raw.attrs.bold != 0;
  return result;
}

// A row off the screen gives an empty string. A wide character fills two columns but adds one
// character, so text offsets can fall behind columns.
std::string VtermScreen::rowText(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    if (raw.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide character
    protocol::appendUtf8(raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]), text);
  }
  return text;
}

int VtermScreen::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, this class from 1.
  return pos.row + 1;
}

int VtermScreen::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // feedByte() compares this with columns_, which works only because it counts from 1.
  return pos.col + 1;
}

bool VtermScreen::cursorVisible() const { return cursorVisible_; }

}  // namespace testing_support
