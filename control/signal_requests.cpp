#include "control/signal_requests.hpp"

#include "platform/signals.hpp"

namespace control {

void actOnSignalRequests(platform::Display& display) {
  for (;;) {
    switch (platform::takeSignalRequest()) {
      case platform::SignalRequest::kNone:
        return;
      case platform::SignalRequest::kTerminate:
        throw platform::TerminationRequest{platform::terminateSignal()};
      case platform::SignalRequest::kSuspend:
        display.leave(platform::Display::Leaving::kStop);
        platform::stopSelf();
        display.retake();
        break;
      case platform::SignalRequest::kContinue:
        // Stopped from outside (SIGSTOP): the shell may have changed the
        // modes and drawn over the screen meanwhile.
        display.retake();
        break;
      case platform::SignalRequest::kResize:
        display.repaint();
        break;
    }
  }
}

}  // namespace control
