#include "platform/signals.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>

#include "platform/emergency_restore.hpp"

namespace platform {
namespace {

// What a signal does here; every signal whose default action ends the
// process has one of these.
enum class Kind : std::uint8_t {
  kTerminate,  // a request to end, acted on in the main flow
  kFault,      // restore in the handler and die; delivered even when ignored
  kLimit,      // restore in the handler and die; an ignore at start stays
  kSuspend,
  kContinue,
  kResize,
};

struct HandledSignal {
  int signo;
  Kind kind;
};

// The real-time signals end the process too; their numbers are the C
// library's, so they are added when the handlers are installed.
constexpr std::array kHandledSignals = {
    HandledSignal{SIGTERM, Kind::kTerminate},   HandledSignal{SIGHUP, Kind::kTerminate},
    HandledSignal{SIGINT, Kind::kTerminate},    HandledSignal{SIGQUIT, Kind::kTerminate},
    HandledSignal{SIGUSR1, Kind::kTerminate},   HandledSignal{SIGUSR2, Kind::kTerminate},
    HandledSignal{SIGALRM, Kind::kTerminate},   HandledSignal{SIGPIPE, Kind::kTerminate},
    HandledSignal{SIGVTALRM, Kind::kTerminate}, HandledSignal{SIGPROF, Kind::kTerminate},
    HandledSignal{SIGPWR, Kind::kTerminate},    HandledSignal{SIGSTKFLT, Kind::kTerminate},
    HandledSignal{SIGIO, Kind::kTerminate},     HandledSignal{SIGSEGV, Kind::kFault},
    HandledSignal{SIGBUS, Kind::kFault},        HandledSignal{SIGABRT, Kind::kFault},
    HandledSignal{SIGFPE, Kind::kFault},        HandledSignal{SIGILL, Kind::kFault},
    HandledSignal{SIGTRAP, Kind::kFault},       HandledSignal{SIGSYS, Kind::kFault},
    HandledSignal{SIGXCPU, Kind::kLimit},       HandledSignal{SIGXFSZ, Kind::kLimit},
    HandledSignal{SIGTSTP, Kind::kSuspend},     HandledSignal{SIGCONT, Kind::kContinue},
    HandledSignal{SIGWINCH, Kind::kResize},
};

// Enough for the crash handler and the C library's part of the delivery on
// any processor (the kernel's own minimum is a few KiB with large vector
// registers).
constexpr std::size_t kAlternateStackBytes = std::size_t{32} * 1024;

// The handlers of the main flow's signals matter only once a wait lets
// those signals in; until then the signals stay blocked and wait. So the
// start installs only the fault handlers and blocks the rest, 47 signals,
// most of them real-time ones, whose installs would be a good part of the
// start's own work; the first wait puts their handlers in place once it has
// waited this long (at once when a wait comes later): a request is acted on
// at most that much later than it would be otherwise.
constexpr std::chrono::milliseconds kFlowHandlersAfter{5};

using Clock = std::chrono::steady_clock;

// Signal state is process-wide by nature: the handlers can reach nothing else.
std::atomic<int> terminateRequested{0};  // the signal number, 0 when none
std::atomic<bool> suspendRequested{false};
std::atomic<bool> continueRequested{false};
std::atomic<bool> resizeRequested{false};

std::array<struct sigaction, NSIG> savedActions{};  // by signal number
std::array<bool, NSIG> replaced{};                  // a handler of ours is in place
stack_t savedStack{};
sigset_t savedMask;  // the mask at the install
sigset_t waitMask;   // the mask while waiting: the main flow's signals let in
bool installed = false;
bool flowHandlersInstalled = false;
std::optional<Clock::time_point> flowHandlersDue;  // set by the first wait
alignas(std::max_align_t) std::byte alternateStack[kAlternateStackBytes];

void onRequestToEnd(int signo) {
  int expected = 0;
  terminateRequested.compare_exchange_strong(expected, signo);
}
void onSuspend(int) { suspendRequested.store(true); }
void onContinue(int) { continueRequested.store(true); }
void onResize(int) { resizeRequested.store(true); }

// Raises `signo` again, for the action now in place. A SIGQUIT here is a
// request to end (the quit key is the way out), never a fault, and the
// terminal is given back by then, so a core file would show nothing: it
// leaves none, whatever the core size limit says.
void raiseAgain(int signo) {
  if (signo == SIGQUIT) ::prctl(PR_SET_DUMPABLE, 0);
  ::raise(signo);
}

void onCrash(int signo) {
  emergencyRestore();
  // Die of the same signal through the action that was there before us (a
  // debugger's or a sanitizer's report, or the default). The quit key's
  // signal meets this handler during the hand-off.
  struct sigaction previous = savedActions[static_cast<std::size_t>(signo)];
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(signo, &previous, nullptr);
  raiseAgain(signo);
}

// The crash handlers run on the alternate stack, once: a fault in the
// restore itself then ends the process with the default action.
constexpr int kCrashFlags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;

bool inMainFlow(Kind kind) {
  return kind == Kind::kTerminate || kind == Kind::kSuspend || kind == Kind::kContinue ||
         kind == Kind::kResize;
}

void (*handlerFor(Kind kind))(int) {
  switch (kind) {
    case Kind::kTerminate:
      return onRequestToEnd;
    case Kind::kSuspend:
      return onSuspend;
    case Kind::kContinue:
      return onContinue;
    case Kind::kResize:
      return onResize;
    case Kind::kFault:
    case Kind::kLimit:
      break;
  }
  return onCrash;
}

// Puts back every disposition we replaced and the alternate stack.
void putBackDispositions() {
  for (std::size_t signo = 1; signo < replaced.size(); ++signo) {
    if (!replaced[signo]) continue;
    ::sigaction(static_cast<int>(signo), &savedActions[signo], nullptr);
    replaced[signo] = false;
  }
  ::sigaltstack(&savedStack, nullptr);
}

// Installs our handler for `signo`; false when the call fails.
bool installFor(int signo, Kind kind, sigset_t& mainFlow) {
  const auto slot = static_cast<std::size_t>(signo);
  struct sigaction action {};
  action.sa_handler = handlerFor(kind);
  sigemptyset(&action.sa_mask);
  if (!inMainFlow(kind)) action.sa_flags = kCrashFlags;
  if (::sigaction(signo, &action, &savedActions[slot]) != 0) return false;
  replaced[slot] = true;
  // Started with the signal ignored (nohup, a background job): keep it so.
  if (kind != Kind::kFault && savedActions[slot].sa_handler == SIG_IGN) {
    ::sigaction(signo, &savedActions[slot], nullptr);
    replaced[slot] = false;
    return true;
  }
  if (inMainFlow(kind)) sigaddset(&mainFlow, signo);
  return true;
}

// Lets in the main flow's signals that came while they were blocked.
void letPendingSignalsIn() {
  if (!installed) return;
  const timespec now{};
  ::ppoll(nullptr, 0, &now, &waitMask);
}

// The main flow's signals: the named ones and the real-time signals, whose
// numbers are the C library's.
template <typename Each>
void forEachMainFlowSignal(Each each) {
  for (const HandledSignal& handled : kHandledSignals) {
    if (inMainFlow(handled.kind)) each(handled.signo, handled.kind);
  }
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) each(signo, Kind::kTerminate);
}

// The main flow's handlers, put in place by the first wait. Outside waits
// their signals stay blocked; while waiting they are let in, also those
// that whoever started us had blocked (they would never reach the handlers
// otherwise). One ignored at the start is let through again, as before
// the install; one whose handler would not go in stays blocked, so that it
// cannot end the run without the restore.
void installFlowHandlers() {
  sigset_t mainFlow;
  sigemptyset(&mainFlow);
  sigset_t flowMask = savedMask;
  forEachMainFlowSignal([&](int signo, Kind kind) {
    if (!installFor(signo, kind, mainFlow)) sigaddset(&flowMask, signo);
  });
  waitMask = savedMask;
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&mainFlow, signo) != 1) continue;
    sigdelset(&waitMask, signo);
    sigaddset(&flowMask, signo);
  }
  ::sigprocmask(SIG_SETMASK, &flowMask, nullptr);
  flowHandlersInstalled = true;
}

timespec asTimespec(std::chrono::nanoseconds wait) {
  wait = std::max(wait, std::chrono::nanoseconds{0});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

}  // namespace

Outcome<Done> installSignalHandlers() {
  if (installed) return {};
  stack_t ours{};
  ours.ss_sp = alternateStack;
  ours.ss_size = sizeof alternateStack;
  if (::sigaltstack(&ours, &savedStack) != 0) return failed<Done>(failedCall(errno));
  ::sigprocmask(SIG_SETMASK, nullptr, &savedMask);

  sigset_t unused;
  sigemptyset(&unused);
  bool allInstalled = true;
  for (const HandledSignal& handled : kHandledSignals) {
    if (inMainFlow(handled.kind)) continue;
    allInstalled = allInstalled && installFor(handled.signo, handled.kind, unused);
  }
  if (!allInstalled) {
    const int cause = errno;
    putBackDispositions();
    return failed<Done>(failedCall(cause));
  }

  // The main flow's signals wait, blocked, for their handlers (see
  // kFlowHandlersAfter); the waits keep them out until then.
  sigset_t blocked = savedMask;
  forEachMainFlowSignal([&](int signo, Kind) { sigaddset(&blocked, signo); });
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  waitMask = blocked;
  flowHandlersInstalled = false;
  flowHandlersDue.reset();
  installed = true;
  return {};
}

void restoreSignalHandlers() {
  if (!installed) return;
  putBackDispositions();
  installed = false;
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  if (const int signo = terminateRequested.load(); signo != 0) raiseAgain(signo);
}

void restoreSignalHandlersForHandOff() {
  if (!installed) return;
  // Keys typed ahead can bring the run here before any wait put the main
  // flow's handlers in; the hand-off needs them to route the signals that
  // would end the process through the restore below.
  if (!flowHandlersInstalled) installFlowHandlers();
  for (std::size_t slot = 1; slot < replaced.size(); ++slot) {
    if (!replaced[slot]) continue;
    const int signo = static_cast<int>(slot);
    struct sigaction ours {};
    ::sigaction(signo, nullptr, &ours);
    const bool endsProcess = ours.sa_handler == onRequestToEnd || ours.sa_handler == onCrash;
    if (endsProcess && savedActions[slot].sa_handler == SIG_DFL) {
      // No main flow is left to act on a request to end.
      ours.sa_handler = onCrash;
      ours.sa_flags = kCrashFlags;
      ::sigaction(signo, &ours, nullptr);
      continue;
    }
    ::sigaction(signo, &savedActions[slot], nullptr);
    replaced[slot] = false;
  }
  // The alternate stack stays until execve drops it; the mask is the
  // caller's, for the records program.
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  if (const int signo = terminateRequested.load(); signo != 0) ::raise(signo);
}

int waitFor(std::span<pollfd> descriptors, std::optional<std::chrono::milliseconds> timeout,
            bool letSignalsIn) {
  const auto now = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = now + *timeout;
  const auto poll = [&](std::optional<Clock::time_point> until) {
    timespec wait{};
    if (until) wait = asTimespec(*until - Clock::now());
    const sigset_t* mask = installed && letSignalsIn ? &waitMask : nullptr;
    return ::ppoll(descriptors.data(), descriptors.size(), until ? &wait : nullptr, mask);
  };
  if (installed && letSignalsIn && !flowHandlersInstalled) {
    if (!flowHandlersDue) flowHandlersDue = now + kFlowHandlersAfter;
    if (now < *flowHandlersDue) {
      // The first part of the wait with the main flow's signals still out.
      if (deadline && *deadline <= *flowHandlersDue) return poll(deadline);
      const int ready = poll(flowHandlersDue);
      if (ready != 0) return ready;
    }
    installFlowHandlers();
  }
  return poll(deadline);
}

bool signalRequestPending() {
  return terminateRequested.load() != 0 || suspendRequested.load() || continueRequested.load() ||
         resizeRequested.load();
}

SignalRequest takeSignalRequest() {
  letPendingSignalsIn();
  if (terminateRequested.load() != 0) return SignalRequest::kTerminate;
  if (suspendRequested.exchange(false)) return SignalRequest::kSuspend;
  if (continueRequested.exchange(false)) return SignalRequest::kContinue;
  if (resizeRequested.exchange(false)) return SignalRequest::kResize;
  return SignalRequest::kNone;
}

int terminateSignal() { return terminateRequested.load(); }

void stopSelf() {
  struct sigaction defaults {};
  struct sigaction ours {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(SIGTSTP, &defaults, &ours);
  // The stop and the continue that ends it are let in here, so that the
  // continue is taken now rather than later as a request of its own.
  sigset_t flowMask;
  ::sigprocmask(SIG_SETMASK, &waitMask, &flowMask);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &flowMask, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // The continue that woke us is handled by the caller's take-over.
  continueRequested.store(false);
}

bool signalIgnored(int signo) {
  struct sigaction now {};
  return ::sigaction(signo, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void dieOfSignal(int signo) {
  restoreSignalHandlers();
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(signo, &defaults, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raiseAgain(signo);
  // A signal whose default is to be ignored would return here.
  ::_exit(128 + signo);
}

}  // namespace platform
