#pragma once
// The screen model on the terminal, and the one owner of the terminal's
// state while the program runs: the modes saved at the take-over, the
// owned modes below, and the emergency copy of their undo. It takes the
// terminal over, sends every update as one write, repaints after a resize
// or a stop, and leaves in one of three ways (the end, the hand-off to
// another program, a stop). The sequences it sends besides the renderer's
// are the owned modes and their undoing (protocol::sequence::kOwnedModes),
// the colours reset and the line end of a report before the first clear;
// protocol/sequences.hpp describes each.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "platform/emergency_restore.hpp"
#include "platform/terminal.hpp"
#include "protocol/render.hpp"

namespace platform {

class Display {
 public:
  Display(Terminal& terminal, console::Screen& screen) : terminal_(terminal), screen_(screen) {}
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  // Still owning the terminal: its modes as they were (no bytes are sent).
  ~Display();

  // Saves the terminal's modes (the first time), arms the emergency
  // restore, and: raw mode (rawModes), autowrap off, the scroll region, the
  // cursor hidden; the
  // sequences of the last three go out with the first output (in its
  // write). Nothing is read from the terminal and the screen is not
  // cleared: where the cursor stands is not known, and the model is not
  // drawn, until the screen is cleared.
  // Fails, with nothing changed, when the terminal will not take its raw
  // modes.
  [[nodiscard]] Outcome<Done> takeOver(protocol::RenderOptions options);

  // Output before the first clear, which must go right below what the
  // window shows: `text` on a row of its own below the terminal's cursor,
  // in light grey on black, moving the cursor only relatively. Nothing on
  // the screen is overwritten, whatever the window's height; on its last
  // row the whole window scrolls by the one row needed. The screen model
  // is not drawn any more after this.
  void writeBelowCursor(std::string_view text);

  // Everything the model changed, in one write. When is the key loop's
  // (KeyReader::read).
  void present();
  // Draws every known cell again (after a resize, or when unsure).
  void repaint();

  enum class Leaving : std::uint8_t {
    // The program end: the terminal as it was (modes, autowrap, scroll
    // region, colours reset, cursor shown at the model's cursor), then one
    // line end so the shell's prompt starts on a row of its own.
    kEnd,
    // The records program goes on: the modes as they were, but the screen
    // exactly as the run left it: contents, the current colours, the
    // hidden cursor. The emergency restore stays armed, for a process that
    // ends before the other program runs.
    kHandOff,
    // Before a stop: the terminal as the shell expects it, the cursor shown.
    kStop,
  };
  // The model's last state, then the terminal given back as `how` says.
  void leave(Leaving how);
  // Takes the terminal over again (after a failed hand-off, or a stop):
  // raw mode, autowrap off, the scroll region, and a full repaint.
  void retake();

  // Acts on every pending signal request: a stop gives the terminal back
  // and takes it again on continue, a continue after an outside stop or a
  // resize repaints, and a request to end ends the run (endRun).
  void actOnSignalRequests();

  // Takes the output buffers' memory up front: the screen's updates get
  // `bytes`; the ways out, which may not need the heap, get theirs.
  void reserveOutput(std::size_t bytes) {
    out_.reserve(bytes);
    wayOut_.reserve(kWayOutReserve);
  }

 private:
  // Raw mode from the saved modes, and the emergency restore armed.
  Outcome<Done> enterRawMode();
  // Writes `bytes`, after the bytes held back, if any.
  void send(std::string_view bytes);
  // out_ as the start of an output: the bytes held back, if any.
  void startOutput();
  // Writes out_ and empties it.
  void sendOutput();
  // The owned modes' sequences as the start of out_, held back for the
  // next write.
  void holdBackOwnModes();
  // Whether the model's positions are the terminal's: after the first
  // clear.
  bool placed() const { return screen_.cleared(); }
  void appendCursorTo(console::CursorPosition position, std::string& out) const;

  // The most a way out sends besides the screen's last update: the owned
  // modes undone, a cursor move and colours, or a report before the first
  // clear (up to 65 characters of three bytes each) with its sequences.
  static constexpr std::size_t kWayOutReserve = 512;

  Terminal& terminal_;
  console::Screen& screen_;
  protocol::Renderer renderer_{protocol::RenderOptions{}};
  std::string out_;          // reused output buffer
  std::size_t pending_ = 0;  // bytes at its start that wait for the next write
  std::string wayOut_;       // what leave and writeBelowCursor send
  termios saved_{};          // the modes from before the take-over
  bool haveSaved_ = false;
  EmergencyCopy emergency_;  // armed while the terminal is not as it was
  bool takenOver_ = false;
};

}  // namespace platform
