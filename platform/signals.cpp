#include "platform/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "platform/terminal.hpp"

namespace platform {
namespace {

// Signal state is process-wide by nature: the handlers can reach nothing else.
std::atomic<int> terminateRequested{0};  // the signal number, 0 when none
std::atomic<bool> suspendRequested{false};
std::atomic<bool> continueRequested{false};
std::atomic<bool> resizeRequested{false};
int wakePipe[2] = {-1, -1};

constexpr std::array kTerminateSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr std::array kOtherSignals = {SIGTSTP, SIGCONT, SIGWINCH};

struct SavedDisposition {
  int signo = 0;
  struct sigaction action {};
};
std::array<SavedDisposition, kTerminateSignals.size() + kCrashSignals.size() + kOtherSignals.size()>
    savedDispositions;
sigset_t savedMask;
bool installed = false;

void wake() {
  const int savedErrno = errno;
  const char byte = 0;
  if (wakePipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

void onTerminate(int signo) {
  int expected = 0;
  terminateRequested.compare_exchange_strong(expected, signo);
  wake();
}
void onSuspend(int) {
  suspendRequested.store(true);
  wake();
}
void onContinue(int) {
  continueRequested.store(true);
  wake();
}
void onResize(int) {
  resizeRequested.store(true);
  wake();
}

void onCrash(int signo) {
  emergencyRestore();
  // Die of the same signal through the action that was there before us (a
  // debugger's or a sanitizer's report, or the default).
  struct sigaction previous {};
  previous.sa_handler = SIG_DFL;
  for (const auto& saved : savedDispositions) {
    if (saved.signo == signo) previous = saved.action;
  }
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(signo, &previous, nullptr);
  ::raise(signo);
}

void drainWakePipe() {
  char buffer[64];
  while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

bool installSignalHandlers() {
  if (installed) return true;
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  ::sigprocmask(SIG_SETMASK, nullptr, &savedMask);
  std::size_t slot = 0;
  auto install = [&](int signo, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    savedDispositions[slot].signo = signo;
    ::sigaction(signo, &action, &savedDispositions[slot].action);
    ++slot;
  };
  for (int signo : kTerminateSignals) {
    install(signo, onTerminate, 0);
    // Started with the signal ignored (nohup, a background job): keep it so.
    if (savedDispositions[slot - 1].action.sa_handler == SIG_IGN) {
      ::sigaction(signo, &savedDispositions[slot - 1].action, nullptr);
    }
  }
  for (int signo : kCrashSignals) install(signo, onCrash, SA_RESETHAND | SA_NODEFER);
  install(SIGTSTP, onSuspend, SA_RESTART);
  install(SIGCONT, onContinue, SA_RESTART);
  install(SIGWINCH, onResize, SA_RESTART);
  // A signal blocked by whoever started us would never reach the handlers.
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int signo : kTerminateSignals) sigaddset(&unblock, signo);
  for (int signo : kOtherSignals) sigaddset(&unblock, signo);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  installed = true;
  return true;
}

void restoreSignalHandlers() {
  if (!installed) return;
  for (const auto& saved : savedDispositions) {
    if (saved.signo != 0) ::sigaction(saved.signo, &saved.action, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  installed = false;
}

void blockTerminateSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int signo : kTerminateSignals) sigaddset(&block, signo);
  ::sigprocmask(SIG_BLOCK, &block, nullptr);
}

int signalWakeDescriptor() { return wakePipe[0]; }

bool signalRequestPending() {
  return terminateRequested.load() != 0 || suspendRequested.load() || continueRequested.load() ||
         resizeRequested.load();
}

SignalRequest takeSignalRequest() {
  if (wakePipe[0] >= 0) drainWakePipe();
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
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
  // The continue that woke us is handled by the caller's take-over.
  continueRequested.store(false);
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
  ::raise(signo);
  // A signal whose default is to be ignored would return here.
  ::_exit(128 + signo);
}

}  // namespace platform
