#include "tests/support/vterm_screen.hpp"

#include <vterm.h>

#include <stdexcept>

#include "protocol/cp437.hpp"

namespace testing_support {

namespace {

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
  vterm_screen_set_callbacks(screen_, &VtermCallbacks::kScreen, this);
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

std::string VtermScreen::takeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

void VtermScreen::resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
  rows_ = rows;
  columns_ = columns;
}

EmulatorCell VtermScreen::cell(int row, int column) const {
  EmulatorCell result;
  VTermScreenCell raw{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) == 0) {
    return result;
  }
  const std::uint32_t ch = raw.chars[0];
  result.character =
      (ch == 0 || ch == static_cast<std::uint32_t>(-1)) ? U' ' : static_cast<char32_t>(ch);
  result.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  result.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  if (VTERM_COLOR_IS_INDEXED(&raw.fg)) result.foreground = raw.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&raw.bg)) result.background = raw.bg.indexed.idx;
  // Default colours are reported as indexed by some builds; they are not an
  // explicit palette choice.
  if (result.defaultForeground) result.foreground = -1;
  if (result.defaultBackground) result.background = -1;
  VTermColor fg = raw.fg;
  VTermColor bg = raw.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  result.foregroundRgb =
      (std::uint32_t{fg.rgb.red} << 16) | (std::uint32_t{fg.rgb.green} << 8) | fg.rgb.blue;
  result.backgroundRgb =
      (std::uint32_t{bg.rgb.red} << 16) | (std::uint32_t{bg.rgb.green} << 8) | bg.rgb.blue;
  result.blink = raw.attrs.blink != 0;
  result.bold = raw.attrs.bold != 0;
  return result;
}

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
  return pos.row + 1;
}

int VtermScreen::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

bool VtermScreen::cursorVisible() const { return cursorVisible_; }

}  // namespace testing_support
