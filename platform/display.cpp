#include "platform/display.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/signals.hpp"
#include "protocol/sequences.hpp"

namespace platform {
namespace {

namespace sequence = protocol::sequence;
using sequence::OwnedMode;

}  // namespace

void Display::holdBackOwnModes() {
  out_.clear();
  sequence::appendSetAll(renderer_.scrollRegionBottom(), out_);
  pending_ = out_.size();
}

Display::~Display() {
  // Armed until the modes are back: a fault while they are given back
  // (the wait for the output to drain) still restores them.
  if (takenOver_) static_cast<void>(terminal_.setModes(saved_));
  disarmEmergencyRestore(emergency_);
}

Outcome<Done> Display::enterRawMode() {
  if (auto raw = terminal_.setModes(rawModes(saved_)); !raw.ok) return raw;
  armEmergencyRestore(emergency_);
  return {};
}

void Display::appendCursorTo(console::CursorPosition position, std::string& out) const {
  const auto& options = renderer_.options();
  const int row = std::min(position.row, options.windowRows);
  const int column = std::min(position.column, options.windowColumns);
  sequence::appendCursorMove(row, column, out);
}

void Display::send(std::string_view bytes) {
  if (pending_ > 0) {
    // What is held back goes first, in the same write.
    out_.resize(pending_);
    out_ += bytes;
    sendOutput();
    return;
  }
  // A terminal that takes no more output is gone: the next read says so,
  // and the run ends as on a hang-up.
  static_cast<void>(terminal_.writeAll(bytes));
}

void Display::startOutput() { out_.resize(pending_); }

void Display::sendOutput() {
  pending_ = 0;
  static_cast<void>(terminal_.writeAll(out_));
  out_.clear();
}

Outcome<Done> Display::takeOver(protocol::RenderOptions options) {
  const WindowSize size = terminal_.windowSize().value;
  options.windowRows = size.rows;
  options.windowColumns = size.columns;
  renderer_ = protocol::Renderer(options);
  if (!haveSaved_) {
    const auto start = terminal_.modes();
    if (!start.ok) return failed<Done>(start.failure);
    saved_ = start.value;
    haveSaved_ = true;
    emergency_ = {terminal_.descriptor(), saved_, sequence::kEmergencyRestore.view()};
  }
  if (auto raw = enterRawMode(); !raw.ok) return raw;
  // The owned modes wait for the first output (the first screen, as a
  // rule) and go out in its write: nothing the terminal shows depends on
  // them before that.
  holdBackOwnModes();
  takenOver_ = true;
  return {};
}

void Display::writeBelowCursor(std::string_view text) {
  // The region reset lets a line end on the window's last row scroll the
  // whole window instead of leaving the cursor on that row; the row that
  // brings is blank in the terminal's own colours, as a report higher up
  // leaves the rest of its row. Text without a line end before the cursor
  // stays on its row, which only moves up.
  std::string& out = wayOut_;
  out.clear();
  sequence::appendUndo(OwnedMode::kScrollRegion, out);
  out += sequence::kDefaultColours;
  out += sequence::kLineEnd;
  renderer_.appendAttributeSequence(console::kLightGreyOnBlack, out);
  for (const char c : text) renderer_.appendGlyph(static_cast<std::uint8_t>(c), out);
  send(out);
}

void Display::present() {
  // Before the model's positions are the terminal's there is nothing it
  // could draw in the right place.
  if (!placed()) return;
  startOutput();
  renderer_.render(screen_, out_);
  if (!out_.empty()) sendOutput();
}

void Display::repaint() {
  const WindowSize size = terminal_.windowSize().value;
  renderer_.setWindowSize(size.rows, size.columns);
  startOutput();
  // A new height may move the region's bottom.
  sequence::appendSet(OwnedMode::kScrollRegion, renderer_.scrollRegionBottom(), out_);
  renderer_.invalidate();
  renderer_.render(screen_, out_);
  sendOutput();
}

void Display::leave(Leaving how) {
  if (!takenOver_) return;
  present();
  std::string& out = wayOut_;
  out.clear();
  // The owned modes undone in reverse; the cursor's visibility last, once
  // the cursor stands where the model has it.
  for (auto mode = sequence::kOwnedModes.rbegin(); mode != sequence::kOwnedModes.rend(); ++mode) {
    if (*mode != OwnedMode::kHiddenCursor) sequence::appendUndo(*mode, out);
  }
  if (how == Leaving::kHandOff) {
    // The records program goes on in the run's colours, the cursor hidden.
    appendCursorTo(screen_.cursor(), out);
    renderer_.appendAttributeSequence(screen_.currentAttribute(), out);
  } else {
    out += sequence::kDefaultColours;
    if (placed()) appendCursorTo(screen_.cursor(), out);
    if (how == Leaving::kStop || screen_.cursorVisible()) {
      sequence::appendUndo(OwnedMode::kHiddenCursor, out);
    }
    if (how == Leaving::kEnd) out += sequence::kLineEnd;
  }
  send(out);
  static_cast<void>(terminal_.setModes(saved_));
  // Disarmed only now: a fault while the modes are given back (the wait
  // for the output to drain) still restores them. After the hand-off the
  // cursor stays hidden for the records program; should the process end
  // before that program runs, the emergency restore shows it again (and
  // puts back what is already back).
  if (how != Leaving::kHandOff) disarmEmergencyRestore(emergency_);
  takenOver_ = false;
}

void Display::retake() {
  if (!haveSaved_) return;
  // After a stop a terminal that will not take its modes is gone; the next
  // read says so and the run ends.
  static_cast<void>(enterRawMode());
  takenOver_ = true;
  // The modes and the repaint in one write.
  holdBackOwnModes();
  repaint();
}

void Display::actOnSignalRequests() {
  for (;;) {
    switch (takeSignalRequest()) {
      case SignalRequest::kNone:
        return;
      case SignalRequest::kTerminate:
        endRun(terminateSignal());
      case SignalRequest::kSuspend:
        leave(Leaving::kStop);
        stopSelf();
        retake();
        break;
      case SignalRequest::kContinue:
        // Stopped from outside (SIGSTOP): the shell may have changed the
        // modes and drawn over the screen meanwhile.
        retake();
        break;
      case SignalRequest::kResize:
        repaint();
        break;
    }
  }
}

}  // namespace platform
