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
  return "\x1b[1;" + std::to_string(bottom) + 'r';
}

void Display::appendCursorTo(console::CursorPosition position, std::string& out) const {
  const auto& options = renderer_.options();
  const int row = std::min(position.row, options.windowRows);
  const int column = std::min(position.column, options.windowColumns);
  appendCursorMove(row, column, out);
}

TakeOverResult Display::takeOver(RenderOptions options) {
  TakeOverResult result;
  const WindowSize size = terminal_.windowSize();
  options.windowRows = size.rows;
  options.windowColumns = size.columns;
  renderer_ = Renderer(options);
  terminal_.enterRawMode(emergencyRestoreBytes());

  auto reported = terminal_.queryCursorPosition(kCursorReportWait);
  result.cursorReported = reported.has_value();
  console::CursorPosition start = reported.value_or(console::CursorPosition{1, 1});

  std::string out;
  if (start.row > console::kRows) {
    // Scroll the window so that the cursor's line becomes row 25; what
    // moves off the top goes into the terminal's history.
    appendCursorTo({size.rows, 1}, out);
    for (int i = console::kRows; i < start.row; ++i)
      out +=
          "\x1b"
          "D";
    start.row = console::kRows;
  }
  start.column = std::clamp(start.column, 1, console::kColumns);
  out += "\x1b[?7l";  // autowrap off
  out += "\x1b[?25l";
  out += regionSequence();
  terminal_.writeAll(out);
  renderer_.invalidate();
  takenOver_ = true;
  result.start = start;
  return result;
}

void Display::present() {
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
  // The scroll region reset homes the cursor: it is placed again after.
  std::string out = "\x1b[r\x1b[?7h";
  if (how == Leaving::kHandOff) {
    terminal_.giveBackTypedAhead();
    // The records program goes on in the run's colours, the cursor hidden.
    appendCursorTo(screen_.cursor(), out);
    out += renderer_.attributeSequence(screen_.currentAttribute());
    out += "\x1b[?25l";
  } else {
    out += "\x1b[0m";
    appendCursorTo(screen_.cursor(), out);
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
