#pragma once
// The screen model on the terminal: the take-over, every update as one
// write, the repaint after a resize or a stop, and the two ways of letting
// the terminal go (at the program end, and at the hand-off to another
// program).

#include <string>

#include "console/screen.hpp"
#include "platform/render.hpp"
#include "platform/terminal.hpp"

namespace platform {

struct TakeOverResult {
  console::CursorPosition start;  // where the shell left the cursor, within 25x80
  bool cursorReported = false;    // false: the terminal did not answer in time
};

class Display {
 public:
  Display(Terminal& terminal, console::Screen& screen) : terminal_(terminal), screen_(screen) {}

  // Raw mode, the cursor query, autowrap off, the scroll region, the cursor
  // hidden. The screen is not cleared. The caller builds the Screen from
  // the result.
  TakeOverResult takeOver(RenderOptions options);

  // Everything the model changed, in one write.
  void present();
  // Draws every known cell again (after a resize, or when unsure).
  void repaint();

  // The program end: the model's last state, then the terminal as it was
  // (modes, autowrap, scroll region, colours reset, cursor shown at the
  // model's cursor), then one line end so the shell's prompt starts on a
  // row of its own.
  void releaseForEnd();
  // The hand-off: the modes as they were, but the screen exactly as the run
  // left it: contents, the current colours, the hidden cursor.
  void releaseForHandOff();
  // Takes the terminal over again (after a failed hand-off, or a stop):
  // raw mode, autowrap off, the scroll region, and a full repaint.
  void retake();
  // Before a stop: the terminal as the shell expects it.
  void suspend();

  // Takes the output buffer's memory up front.
  void reserveOutput(std::size_t bytes) { out_.reserve(bytes); }

  bool isTakenOver() const { return takenOver_; }
  Renderer& renderer() { return renderer_; }
  Terminal& terminal() { return terminal_; }
  console::Screen& screen() { return screen_; }

  // Bytes that give the terminal back in an emergency (no position known).
  static std::string emergencyRestoreBytes();

 private:
  enum class Leaving { kEnd, kHandOff, kSuspend };
  void leave(Leaving how);
  std::string regionSequence() const;
  void appendCursorTo(console::CursorPosition position, std::string& out) const;

  Terminal& terminal_;
  console::Screen& screen_;
  Renderer renderer_{RenderOptions{}};
  std::string out_;  // reused output buffer
  bool takenOver_ = false;
};

}  // namespace platform
