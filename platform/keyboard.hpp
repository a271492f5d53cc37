#pragma once
// Keys from the terminal for the line editor. Before every wait the display
// is brought up to date; signals that arrive while waiting are acted on
// here (repaint, stop and continue) or handed up (terminate).

#include "console/key.hpp"
#include "platform/display.hpp"
#include "platform/signals.hpp"
#include "protocol/key_decoder.hpp"

namespace platform {

class TerminalKeys {
 public:
  TerminalKeys(Display& display, bool utf8) : display_(display), decoder_(utf8) {}
  console::Key nextKey();
  protocol::KeyDecoder& decoder() { return decoder_; }

 private:
  Display& display_;
  protocol::KeyDecoder decoder_;
  protocol::DecodedKeys queued_{};
  std::size_t next_ = 0;
};

// Acts on a pending signal request outside a key wait; throws
// TerminationRequest for a terminate signal.
void handleSignalRequests(Display& display);

}  // namespace platform
