#pragma once
// Signals from outside. They are not keys here: Ctrl-C and Ctrl-Z reach the
// program as bytes, because raw mode turns the signal keys off. What does
// arrive as a signal is handled in the main flow, never in the handler:
// handlers only set a flag and write a byte to a self-pipe that the input
// wait also watches.
//
//   TERM, HUP, INT, QUIT   end the process as the program end does, then the
//                          process dies of the same signal
//   TSTP                   restore the terminal and stop; take it over again
//                          and repaint on continue
//   CONT                   take the terminal over again and repaint (after a
//                          stop the shell may have changed the modes)
//   WINCH                  repaint
//   SEGV, BUS, ABRT, FPE, ILL   restore the terminal's modes in the handler
//                          (async-signal-safe), then die of the signal

#include <cstdint>

namespace platform {

enum class SignalRequest : std::uint8_t {
  kNone,
  kTerminate,  // see terminateSignal()
  kSuspend,
  kContinue,
  kResize,
};

// Installs the handlers, saving the dispositions and mask they replace.
bool installSignalHandlers();
// Puts back the dispositions and the signal mask from before the install.
// A terminate signal held back by blockTerminateSignals() then arrives with
// its old action.
void restoreSignalHandlers();
// Holds back TERM, HUP, INT and QUIT (the last steps before the hand-off,
// where a request could otherwise be noted and never acted on).
void blockTerminateSignals();
// The read end of the self-pipe: readable while a request is pending.
int signalWakeDescriptor();
// The most urgent pending request, cleared as it is taken.
SignalRequest takeSignalRequest();
bool signalRequestPending();
// The signal behind the last kTerminate.
int terminateSignal();
// Suspends the process with the default action of SIGTSTP; returns once it
// has been continued.
void stopSelf();
// Dies of `signo` with its default action.
[[noreturn]] void dieOfSignal(int signo);

}  // namespace platform
