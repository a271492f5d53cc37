#include "platform/ignored_signal.hpp"

#include <cerrno>

namespace platform {

IgnoredSignal::IgnoredSignal(int signo) : signo_(signo) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const int saved = errno;
  replaced_ = sigaction(signo_, &ignore, &saved_) == 0;
  errno = saved;
}

IgnoredSignal::~IgnoredSignal() {
  if (!replaced_) return;
  // Runs while a failure is on its way out; errno stays as the caller saw it.
  const int saved = errno;
  sigaction(signo_, &saved_, nullptr);
  errno = saved;
}

}  // namespace platform
