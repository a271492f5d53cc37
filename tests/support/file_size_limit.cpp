/*
 * Runs code under a lowered RLIMIT_FSIZE in two ways. The function forks, lowers the limit in the
 * child alone and brings the check's text back through a pipe, adding a note if a signal ended the
 * child. The class lowers the calling process's own soft limit until its destructor runs.
 */
#include "tests/support/file_size_limit.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

std::string inChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& check) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The signal a write past the limit raises starts out with its default
    // action, which ends the process, as it does for the program.
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit cut{limit, limit};
    std::string problem = ::setrlimit(RLIMIT_FSIZE, &cut) == 0 ? check() : "setrlimit failed";
    const char* at = problem.data();
    std::size_t left = problem.size();
    while (left > 0) {
      const ssize_t n = ::write(pipeEnds[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      said.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  // Reaped only after the pipe is read to its end: a child whose message overfills the pipe would
  // block in write and never exit.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  if (WIFSIGNALED(status)) {
    return said + "child killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  }
  return said;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t limit) {
  if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
  // The hard limit stays, since an unprivileged process could not raise it again afterwards.
  const rlimit lowered{limit, saved_.rlim_max};
  lowered_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  // If getrlimit failed, saved_ is still zero, and setting that would stop files from growing.
  if (lowered_) ::setrlimit(RLIMIT_FSIZE, &saved_);
}

}  // namespace testing_support
