#pragma once
// Signals from outside. They are not keys here: Ctrl-C and Ctrl-Z reach the
// program as bytes, because raw mode turns the signal keys off; only the
// terminal's quit character is left to send SIGQUIT, the way out. What does
// arrive as a signal is handled in the main flow, never in the handler:
// those signals stay blocked except while the program waits (waitFor), so
// a request can only come in where it is looked for, and no wait can miss
// one. No descriptor is needed for that.
//
//   every signal whose default action ends the process (TERM, HUP, INT,
//   QUIT, USR1, USR2, ALRM, PIPE, VTALRM, PROF, PWR, STKFLT, IO and the
//   real-time signals)     end the process as the program end does, then
//                          the process dies of the same signal (SIGQUIT
//                          without a core file)
//   TSTP                   restore the terminal and stop; take it over again
//                          and repaint on continue
//   TTIN, TTOU             sent from outside: as TSTP. From the terminal (the
//                          program in the background reading it, or setting
//                          its modes): stop where it is, as the default does,
//                          leaving the terminal to the foreground
//   CONT                   take the terminal over again and repaint (after a
//                          stop the shell may have changed the modes)
//   WINCH                  repaint
//   SEGV, BUS, ABRT, FPE, ILL, TRAP, SYS, XCPU, XFSZ   restore the terminal's
//                          modes in the handler (async-signal-safe), on an
//                          alternate stack so that a stack overflow restores
//                          too, then die of the signal
//   32, 33                 the real-time signals the C library keeps for
//                          itself (it will not set their actions, nor block
//                          them): as XCPU, their handler set with the raw
//                          system call
//
// A signal ignored when the program started stays ignored, except the
// faults (SEGV, BUS, ABRT, FPE, ILL, TRAP, SYS), which the kernel and abort()
// deliver whatever the disposition.
//
// A request to end is acted on before the next key is taken, however fast
// keys arrive: the quit key's signal comes before the keys typed after it,
// so a byte read after the signal came is not taken. Waits let the signals
// in (waitFor), and so do the reads that take what has arrived without a
// wait (SignalsLetIn); what never waits looks with letPendingSignalsIn.

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/outcome.hpp"

namespace platform {

enum class SignalRequest : std::uint8_t {
  kNone,
  kTerminate,  // see terminateSignal()
  kSuspend,
  kContinue,
  kResize,
};

// What ends the run for a request to end (a terminate signal, or the loss
// of the terminal); main() catches it and ends the program on `signal`.
struct TerminationRequest {
  int signal;
};
// The one place a request to end becomes the end of the run: `signal` is
// the terminate signal, or SIGHUP for a terminal that is gone. A platform/
// call that waits gives a request back in its Outcome; the key loop and the
// display's acting on requests end the run themselves.
[[noreturn]] void endRun(int signal);

// From the program's first code on (before the C library's constructors),
// so that the quit key never leaves a core file: SIGQUIT, whose default
// action dumps core, is held back until the run's handlers take it. The
// mask from before is what installSignalHandlers saves as the caller's.
void holdQuitSignal() noexcept;

// Installs the handlers and the fault handlers' alternate stack, saving the
// dispositions, the stack and the mask they replace, and blocks the signals
// handled in the main flow. Fails, with nothing left changed, when a fault
// handler or the stack cannot be had.
[[nodiscard]] Outcome<Done> installSignalHandlers();
// Puts back the dispositions, the alternate stack and the signal mask from
// before the install. A request to end that was noted and not acted on is
// raised again, so that it meets the old action (the hand-off's last steps).
// Where the quit key then meets its default action, the process leaves no
// core file until the handlers are installed again (or it ends).
void restoreSignalHandlers();

// The hand-off's version of restoreSignalHandlers, until execve completes:
// the signals that would end the process with their default action end it
// through the crash handler instead, which gives the terminal back first
// (the emergency restore, armed by the display's hand-off release), and
// which execve resets to the default; all the others as before the install.
// A request to end noted meanwhile is raised. After a failed start,
// restoreSignalHandlers puts back the rest.
void restoreSignalHandlersForHandOff();

// poll() with the signals handled in the main flow let in for the wait: -1
// with EINTR when one came, also when a descriptor was
// ready at once (ppoll() then returns without letting them in). Without a
// timeout it waits until a descriptor is ready; with no descriptors it only
// sleeps. It answers as poll does (the second form outcome.hpp describes).
int waitFor(std::span<pollfd> descriptors, std::optional<std::chrono::milliseconds> timeout);

// Lets in the main flow's signals that came while they were blocked, so
// that their requests are noted; true when one came in. For what never waits: a read
// of a byte that has arrived, the last look before the record is written.
bool letPendingSignalsIn();

// While one lives the main flow's signals are let in, as in a wait, so that
// a request that comes meanwhile is noted at once (the handlers only note
// it): for reads of bytes that have arrived, each looked at against
// terminateSignal() before it is taken. Nothing may wait while one lives:
// a request noted just before a wait would not end it.
class SignalsLetIn {
 public:
  SignalsLetIn();
  ~SignalsLetIn();
  SignalsLetIn(const SignalsLetIn&) = delete;
  SignalsLetIn& operator=(const SignalsLetIn&) = delete;

 private:
  sigset_t before_{};
  bool letIn_ = false;
};

// The most urgent pending request, cleared as it is taken (a request to end
// stays). Signals that came while blocked are let in first.
SignalRequest takeSignalRequest();
// Whether a request has been noted (without letting blocked signals in).
bool signalRequestPending();
// The signal behind a request to end; 0 while there is none.
int terminateSignal();
// Suspends the process with the default action of SIGTSTP (also for a
// SIGTTIN or SIGTTOU sent from outside); returns once it has been continued.
void stopSelf();
// Dies of `signo` with its default action.
[[noreturn]] void dieOfSignal(int signo);
// Whether `signo` is ignored: outside the faults, those the program's
// caller chose to ignore (a signal ignored at the start stays so).
bool signalIgnored(int signo);

}  // namespace platform
