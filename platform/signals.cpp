#include "platform/signals.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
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
  kTerminalStop,  // SIGTTIN, SIGTTOU: never blocked, see onTerminalStop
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
    HandledSignal{SIGTERM, Kind::kTerminate},    HandledSignal{SIGHUP, Kind::kTerminate},
    HandledSignal{SIGINT, Kind::kTerminate},     HandledSignal{SIGQUIT, Kind::kTerminate},
    HandledSignal{SIGUSR1, Kind::kTerminate},    HandledSignal{SIGUSR2, Kind::kTerminate},
    HandledSignal{SIGALRM, Kind::kTerminate},    HandledSignal{SIGPIPE, Kind::kTerminate},
    HandledSignal{SIGVTALRM, Kind::kTerminate},  HandledSignal{SIGPROF, Kind::kTerminate},
    HandledSignal{SIGPWR, Kind::kTerminate},     HandledSignal{SIGSTKFLT, Kind::kTerminate},
    HandledSignal{SIGIO, Kind::kTerminate},      HandledSignal{SIGSEGV, Kind::kFault},
    HandledSignal{SIGBUS, Kind::kFault},         HandledSignal{SIGABRT, Kind::kFault},
    HandledSignal{SIGFPE, Kind::kFault},         HandledSignal{SIGILL, Kind::kFault},
    HandledSignal{SIGTRAP, Kind::kFault},        HandledSignal{SIGSYS, Kind::kFault},
    HandledSignal{SIGXCPU, Kind::kLimit},        HandledSignal{SIGXFSZ, Kind::kLimit},
    HandledSignal{SIGTSTP, Kind::kSuspend},      HandledSignal{SIGCONT, Kind::kContinue},
    HandledSignal{SIGWINCH, Kind::kResize},      HandledSignal{SIGTTIN, Kind::kTerminalStop},
    HandledSignal{SIGTTOU, Kind::kTerminalStop},
};

// The kernel's real-time signals start here; the C library keeps those
// below SIGRTMIN (32 and 33) for itself and refuses to set their actions.
constexpr int kFirstRealTimeSignal = 32;

// The kernel's record of a signal's action, as the raw system call reads
// and writes it. Its layout is the architecture's: it is copied whole from
// a signal whose action the C library set, and only its handler is read,
// the first field everywhere but on MIPS, where the flags come first.
struct KernelAction {
  alignas(std::max_align_t) std::array<unsigned char, 64> bytes{};  // more than any layout
};
#if defined(__mips__)
constexpr std::size_t kKernelHandlerOffset = alignof(void (*)(int));
#else
constexpr std::size_t kKernelHandlerOffset = 0;
#endif
// The kernel's signal set: one bit per signal.
constexpr std::size_t kKernelSignalSetBytes = (NSIG - 1) / 8;

// Enough for the crash handler and the C library's part of the delivery on
// any processor (the kernel's own minimum is a few KiB with large vector
// registers).
constexpr std::size_t kAlternateStackBytes = std::size_t{32} * 1024;

// Signal state is process-wide by nature: the handlers can reach nothing else.
std::atomic<int> terminateRequested{0};  // the signal number, 0 when none
std::atomic<bool> suspendRequested{false};
std::atomic<bool> continueRequested{false};
std::atomic<bool> resizeRequested{false};

std::array<struct sigaction, NSIG> savedActions{};  // by signal number
std::array<bool, NSIG> replaced{};                  // a handler of ours is in place
// The same for the signals the C library keeps, from kFirstRealTimeSignal.
std::array<KernelAction, 2> savedReservedActions{};
std::array<bool, 2> reservedReplaced{};
stack_t savedStack{};
sigset_t savedMask;                   // the mask at the install
sigset_t waitMask;                    // the mask while waiting: the main flow's signals let in
std::optional<sigset_t> maskAtStart;  // the caller's, held by holdQuitSignal
bool installed = false;
bool quitWithoutCore = false;  // made undumpable: the quit key has its default action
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

bool reservedByTheLibrary(int signo) { return signo >= kFirstRealTimeSignal && signo < SIGRTMIN; }

void onCrash(int signo) {
  emergencyRestore();
  // Die of the same signal through the action that was there before us (a
  // debugger's or a sanitizer's report, or the default). The quit key's
  // signal meets this handler during the hand-off.
  if (reservedByTheLibrary(signo)) {
    // Reset to the default by SA_RESETHAND; raise() will not send these.
    ::kill(::getpid(), signo);
    return;
  }
  struct sigaction previous = savedActions[static_cast<std::size_t>(signo)];
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(signo, &previous, nullptr);
  raiseAgain(signo);
}

// Stops the process with the default action of `signo`, from its handler;
// returns once it has been continued, with the handler in place again.
void stopAsTheDefaultDoes(int signo) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  struct sigaction ours {};
  ::sigaction(signo, &defaults, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &only, &before);
  ::raise(signo);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signo, &ours, nullptr);
}

// SIGTTIN and SIGTTOU stay let in throughout, since the kernel lets a
// process that blocks them read or set the modes of a terminal it is in
// the background of. From the terminal (the kernel's, for such a read or
// set) the process stops where it is, as by the default action, without
// touching the terminal, which belongs to the foreground; once continued
// the call is made again. From outside (kill) it asks for the stop SIGTSTP
// asks for, through SIGTSTP itself, which stays blocked until a wait lets
// it in where requests are looked for.
void onTerminalStop(int signo, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (info != nullptr && info->si_code == SI_KERNEL) {
    stopAsTheDefaultDoes(signo);
  } else {
    ::raise(SIGTSTP);
  }
  errno = savedErrno;
}

// The crash handlers run on the alternate stack, once: a fault in the
// restore itself then ends the process with the default action.
constexpr int kCrashFlags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;

bool inMainFlow(Kind kind) {
  return kind == Kind::kTerminate || kind == Kind::kSuspend || kind == Kind::kContinue ||
         kind == Kind::kResize;
}

// The reserved signals' actions, through the raw system call.
bool exchangeKernelAction(int signo, const KernelAction* action, KernelAction* previous) {
  return ::syscall(SYS_rt_sigaction, signo, action, previous, kKernelSignalSetBytes) == 0;
}

using Handler = void (*)(int);

Handler handlerOf(const KernelAction& action) {
  Handler handler = nullptr;
  std::memcpy(&handler, action.bytes.data() + kKernelHandlerOffset, sizeof handler);
  return handler;
}

std::size_t reservedSlot(int signo) {
  return static_cast<std::size_t>(signo - kFirstRealTimeSignal);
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
    case Kind::kTerminalStop:  // installFor sets its own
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
  for (int signo = kFirstRealTimeSignal; signo < SIGRTMIN; ++signo) {
    const std::size_t slot = reservedSlot(signo);
    if (!reservedReplaced[slot]) continue;
    exchangeKernelAction(signo, &savedReservedActions[slot], nullptr);
    reservedReplaced[slot] = false;
  }
  ::sigaltstack(&savedStack, nullptr);
}

// The crash handler for the signals the C library keeps (they end the
// process by default): the record of SIGSEGV's, set by the C library with
// everything the kernel needs to return from a handler, copied to them.
bool installForReserved() {
  KernelAction crash;
  if (!exchangeKernelAction(SIGSEGV, nullptr, &crash)) return false;
  // A sanitizer that keeps SIGSEGV for itself: not its handler for these.
  if (handlerOf(crash) != onCrash) return true;
  for (int signo = kFirstRealTimeSignal; signo < SIGRTMIN; ++signo) {
    const std::size_t slot = reservedSlot(signo);
    if (slot >= savedReservedActions.size()) break;
    if (!exchangeKernelAction(signo, &crash, &savedReservedActions[slot])) return false;
    reservedReplaced[slot] = true;
    // Started with the signal ignored: keep it so.
    if (handlerOf(savedReservedActions[slot]) == SIG_IGN) {
      exchangeKernelAction(signo, &savedReservedActions[slot], nullptr);
      reservedReplaced[slot] = false;
    }
  }
  return true;
}

// Installs our handler for `signo`; false when the call fails.
bool installFor(int signo, Kind kind, sigset_t& mainFlow) {
  const auto slot = static_cast<std::size_t>(signo);
  struct sigaction action {};
  action.sa_handler = handlerFor(kind);
  sigemptyset(&action.sa_mask);
  if (kind == Kind::kTerminalStop) {
    action.sa_sigaction = onTerminalStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
  } else if (!inMainFlow(kind)) {
    action.sa_flags = kCrashFlags;
  }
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

// The main flow's signals: the named ones and the real-time signals, whose
// numbers are the C library's.
template <typename Each>
void forEachMainFlowSignal(Each each) {
  for (const HandledSignal& handled : kHandledSignals) {
    if (inMainFlow(handled.kind)) each(handled.signo, handled.kind);
  }
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) each(signo, Kind::kTerminate);
}

// The main flow's handlers. Outside waits their signals stay blocked; while
// waiting they are let in, also those that whoever started us had blocked
// (they would never reach the handlers otherwise). One ignored at the
// start is let through again, as before the install; one whose handler
// would not go in stays blocked, so that it cannot end the run without the
// restore.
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
}

timespec asTimespec(std::chrono::nanoseconds wait) {
  wait = std::max(wait, std::chrono::nanoseconds{0});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

}  // namespace

void holdQuitSignal() noexcept {
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGQUIT);
  sigset_t caller;
  if (::sigprocmask(SIG_BLOCK, &quit, &caller) == 0) maskAtStart = caller;
}

Outcome<Done> installSignalHandlers() {
  if (installed) return {};
  stack_t ours{};
  ours.ss_sp = alternateStack;
  ours.ss_size = sizeof alternateStack;
  if (::sigaltstack(&ours, &savedStack) != 0) return failed<Done>(failedCall(errno));
  if (maskAtStart) {
    savedMask = *maskAtStart;
  } else {
    ::sigprocmask(SIG_SETMASK, nullptr, &savedMask);
  }

  sigset_t unused;
  sigemptyset(&unused);
  bool allInstalled = true;
  for (const HandledSignal& handled : kHandledSignals) {
    if (inMainFlow(handled.kind)) continue;
    allInstalled = allInstalled && installFor(handled.signo, handled.kind, unused);
  }
  allInstalled = allInstalled && installForReserved();
  if (!allInstalled) {
    const int errnoValue = errno;
    putBackDispositions();
    return failed<Done>(failedCall(errnoValue));
  }
  maskAtStart.reset();
  installFlowHandlers();
  installed = true;
  if (quitWithoutCore) {
    ::prctl(PR_SET_DUMPABLE, 1);
    quitWithoutCore = false;
  }
  return {};
}

void restoreSignalHandlers() {
  if (!installed) return;
  putBackDispositions();
  installed = false;
  // From the unmask on a quit key meets the caller's action: where that is
  // the default, it would dump core.
  struct sigaction quit {};
  if (::sigaction(SIGQUIT, nullptr, &quit) == 0 && quit.sa_handler == SIG_DFL &&
      ::prctl(PR_SET_DUMPABLE, 0) == 0) {
    quitWithoutCore = true;
  }
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  if (const int signo = terminateRequested.load(); signo != 0) raiseAgain(signo);
}

void restoreSignalHandlersForHandOff() {
  if (!installed) return;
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
  for (int signo = kFirstRealTimeSignal; signo < SIGRTMIN; ++signo) {
    const std::size_t slot = reservedSlot(signo);
    if (!reservedReplaced[slot] || handlerOf(savedReservedActions[slot]) == SIG_DFL) continue;
    exchangeKernelAction(signo, &savedReservedActions[slot], nullptr);
    reservedReplaced[slot] = false;
  }
  // The alternate stack stays until execve drops it; the mask is the
  // caller's, for the records program.
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  if (const int signo = terminateRequested.load(); signo != 0) ::raise(signo);
}

bool letPendingSignalsIn() {
  if (!installed) return false;
  const timespec now{};
  return ::ppoll(nullptr, 0, &now, &waitMask) < 0 && errno == EINTR;
}

SignalsLetIn::SignalsLetIn() {
  if (!installed) return;
  letIn_ = ::sigprocmask(SIG_SETMASK, &waitMask, &before_) == 0;
}

SignalsLetIn::~SignalsLetIn() {
  if (letIn_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

int waitFor(std::span<pollfd> descriptors, std::optional<std::chrono::milliseconds> timeout) {
  const bool withSignals = installed;
  timespec wait{};
  if (timeout) wait = asTimespec(*timeout);
  const int ready = ::ppoll(descriptors.data(), descriptors.size(), timeout ? &wait : nullptr,
                            withSignals ? &waitMask : nullptr);
  // A descriptor ready at once ends ppoll before it lets the signals in:
  // a stream of input would hold every request off.
  if (ready > 0 && withSignals && letPendingSignalsIn()) {
    errno = EINTR;
    return -1;
  }
  return ready;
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

void endRun(int signal) { throw TerminationRequest{signal}; }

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
