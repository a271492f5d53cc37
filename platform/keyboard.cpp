#include "platform/keyboard.hpp"

#include <csignal>

#include "platform/signals.hpp"

namespace platform {

void handleSignalRequests(Display& display) {
  for (;;) {
    switch (takeSignalRequest()) {
      case SignalRequest::kNone:
        return;
      case SignalRequest::kTerminate:
        throw TerminationRequest{terminateSignal()};
      case SignalRequest::kSuspend:
        display.suspend();
        stopSelf();
        display.retake();
        break;
      case SignalRequest::kContinue:
        // Stopped from outside (SIGSTOP): the shell may have changed the
        // modes and drawn over the screen meanwhile.
        display.retake();
        break;
      case SignalRequest::kResize:
        display.repaint();
        break;
    }
  }
}

console::Key TerminalKeys::nextKey() {
  for (;;) {
    if (next_ < queued_.count) return queued_.keys[next_++];
    queued_ = {};
    next_ = 0;
    handleSignalRequests(display_);
    display_.present();
    std::optional<std::chrono::milliseconds> timeout;
    if (decoder_.pending()) timeout = protocol::KeyDecoder::kEscapeTimeout;
    std::uint8_t byte = 0;
    switch (display_.terminal().readByte(byte, timeout)) {
      case ReadStatus::kByte:
        queued_ = decoder_.feed(byte);
        break;
      case ReadStatus::kTimeout:
        queued_ = decoder_.onTimeout();
        break;
      case ReadStatus::kSignal:
        break;  // handled at the top of the loop
      case ReadStatus::kClosed:
        throw TerminationRequest{SIGHUP};
    }
  }
}

}  // namespace platform
