#include "platform/display.hpp"

#include <algorithm>
#include <string>

namespace platform {
namespace {

// A terminal that has not answered the cursor query by then probably never
// will; half a second also covers a slow remote link.
constexpr std::chrono::milliseconds kCursorReportWait{500};

}  // namespace

std::string Display::emergencyRestoreBytes() {
  // Save the cursor, reset the scroll region (which homes the cursor), put
  // the cursor back; autowrap on, colours reset, cursor shown.
  return "\x1b"
         "7"
         "\x1b[r"
         "\x1b"
         "8"
         "\x1b[?7h"
         "\x1b[0m"
         "\x1b[?25h";
}

std::string Display::regionSequence() const {
  const int bottom = std::min(console::kScrollRows, renderer_.options().windowRows);
  if (bottom < 2) return {};
  // Setting the region homes the cursor; saved and restored around it, so
  // that a cursor whose position is not known stays where it is.
  return "\x1b"
         "7"
         "\x1b[1;" +
         std::to_string(bottom) +
         "r"
         "\x1b"
         "8";
}

void Display::appendCursorTo(console::CursorPosition position, std::string& out) const {
  const auto& options = renderer_.options();
  const int row = std::min(position.row, options.windowRows);
  const int column = std::min(position.column, options.windowColumns);
  protocol::appendCursorMove(row, column, out);
}

void Display::takeOver(protocol::RenderOptions options) {
  const WindowSize size = terminal_.windowSize();
  options.windowRows = size.rows;
  options.windowColumns = size.columns;
  renderer_ = protocol::Renderer(options);
  terminal_.enterRawMode(emergencyRestoreBytes());
  std::string out = "\x1b[?7l\x1b[?25l";  // autowrap off, cursor hidden
  out += regionSequence();
  terminal_.writeAll(out);
  renderer_.invalidate();
  takenOver_ = true;
  located_ = false;
}

bool Display::locateStartCursor() {
  if (!takenOver_) return false;
  auto reported = terminal_.queryCursorPosition(kCursorReportWait);
  if (!reported) return false;
  console::CursorPosition start = *reported;
  if (start.row > console::kRows) {
    // Scroll the window so that the cursor's line becomes row 25; what
    // moves off the top goes into the terminal's history. Index scrolls
    // the whole window only with the scroll region reset.
    std::string out = "\x1b[r";
    protocol::appendCursorMove(renderer_.options().windowRows, 1, out);
    for (int i = console::kRows; i < start.row; ++i)
      out +=
          "\x1b"
          "D";
    out += regionSequence();
    terminal_.writeAll(out);
    start.row = console::kRows;
  }
  start.column = std::clamp(start.column, 1, console::kColumns);
  screen_ = console::Screen(start);
  renderer_.invalidate();
  located_ = true;
  return true;
}

void Display::writeBelowCursor(std::string_view text) {
  // The region reset lets a line end on the window's last row scroll the
  // whole window instead of leaving the cursor on that row.
  std::string out =
      "\x1b"
      "7"
      "\x1b[r"
      "\x1b"
      "8"
      "\r\n";
  out += renderer_.attributeSequence(console::kLightGreyOnBlack);
  for (const char c : text) renderer_.appendGlyph(static_cast<std::uint8_t>(c), out);
  terminal_.writeAll(out);
}

void Display::present() {
  // Before the model's positions are the terminal's there is nothing it
  // could draw in the right place.
  if (!placed()) return;
  out_.clear();
  renderer_.render(screen_, out_);
  if (!out_.empty()) terminal_.writeAll(out_);
}

void Display::repaint() {
  const WindowSize size = terminal_.windowSize();
  renderer_.setWindowSize(size.rows, size.columns);
  out_.clear();
  out_ += regionSequence();
  renderer_.invalidate();
  renderer_.render(screen_, out_);
  terminal_.writeAll(out_);
}

void Display::leave(Leaving how) {
  if (!takenOver_) return;
  present();
  // The scroll region reset homes the cursor: it is placed again after,
  // or, where its position is not known, saved and restored around it.
  std::string out = placed() ? "\x1b[r" : "\x1b" "7" "\x1b[r" "\x1b" "8";
  out += "\x1b[?7h";
  if (how == Leaving::kHandOff) {
    // The records program goes on in the run's colours, the cursor hidden.
    appendCursorTo(screen_.cursor(), out);
    out += renderer_.attributeSequence(screen_.currentAttribute());
    out += "\x1b[?25l";
  } else {
    out += "\x1b[0m";
    if (placed()) appendCursorTo(screen_.cursor(), out);
    if (how == Leaving::kSuspend || screen_.cursorVisible()) out += "\x1b[?25h";
    if (how == Leaving::kEnd) out += "\r\n";
  }
  terminal_.writeAll(out);
  terminal_.restoreModes();
  takenOver_ = false;
}

void Display::releaseForEnd() { leave(Leaving::kEnd); }
void Display::releaseForHandOff() { leave(Leaving::kHandOff); }
void Display::suspend() { leave(Leaving::kSuspend); }

void Display::retake() {
  terminal_.reenterRawMode();
  takenOver_ = true;
  std::string out = "\x1b[?7l\x1b[?25l";
  terminal_.writeAll(out);
  repaint();
}

}  // namespace platform
