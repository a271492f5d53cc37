#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.hpp"
#include "protocol/sequences.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often the wait for the output to drain looks again; a request to end
// cuts it short at once.
constexpr std::chrono::milliseconds kDrainPoll{10};

// The time left until `deadline`, rounded up so that the wait is never
// shorter than asked; none without a deadline.
std::optional<std::chrono::milliseconds> timeLeft(std::optional<Clock::time_point> deadline) {
  if (!deadline) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds{0});
}

}  // namespace

Outcome<Terminal> Terminal::openControlling() {
  // Non-blocking: every wait on the terminal is a poll, which a request to
  // end can cut short. The flag is this open's own; the records program
  // gets the terminal through its standard descriptors, which stay as they are.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed<Terminal>(failedCall(errno));
  if (!::isatty(fd)) {
    ::close(fd);
    return failed<Terminal>(failedCall(ENOTTY));
  }
  return {Terminal(FileDescriptor(fd))};
}

termios rawModes(termios start) {
  termios raw = start;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are echoed by the screen model
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // key by key, not line by line
  // Ctrl-C and Ctrl-Z arrive as 3 and 26; the terminal's quit character
  // (Ctrl-\ unless `stty quit` moved it) stays the way out, a SIGQUIT,
  // wherever the user had one.
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (raw.c_cc[VQUIT] == _POSIX_VDISABLE) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V, Ctrl-O arrive as 22, 15
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S, Ctrl-Q arrive as 19, 17
  raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF);   // we never send XOFF ourselves
  raw.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  // ICRNL stays on: Enter arrives as 10, and keys typed ahead for the
  // records program are already translated when it reads them as lines.
  raw.c_iflag |= ICRNL;
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // all 8 bits of every byte
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

Outcome<termios> Terminal::modes() const {
  Outcome<termios> current;
  if (::tcgetattr(fd_.get(), &current.value) != 0) return failed<termios>(failedCall(errno));
  return current;
}

Outcome<Done> Terminal::setModes(const termios& modes) {
  int queued = 0;
  while (terminateSignal() == 0 && ::ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 && queued > 0) {
    waitFor({}, kDrainPoll);
  }
  // TCSADRAIN: output first, and keys typed ahead are kept (TCSAFLUSH
  // would throw them away). On the way out after a request to end the
  // output is not waited for.
  const int when = terminateSignal() != 0 ? TCSANOW : TCSADRAIN;
  for (;;) {
    if (::tcsetattr(fd_.get(), when, &modes) == 0) return {};
    if (errno != EINTR) return failed<Done>(failedCall(errno));
  }
}

Outcome<WindowSize> Terminal::windowSize() const {
  if (!isOpen()) return failed<WindowSize>(failedCall(EBADF));
  winsize size{};
  if (::ioctl(fd_.get(), TIOCGWINSZ, &size) != 0) return failed<WindowSize>(failedCall(errno));
  if (size.ws_row == 0 || size.ws_col == 0) return {};
  return {.value = {size.ws_row, size.ws_col}};
}

Outcome<Done> Terminal::writeAll(std::string_view bytes) {
  return platform::writeAll(fd_.get(), bytes, WhenFull::kWait);
}

ReadStatus Terminal::readByte(std::uint8_t& byte,
                              std::optional<std::chrono::milliseconds> timeout) {
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  const auto pastDeadline = [&] { return deadline && Clock::now() >= *deadline; };
  for (;;) {
    // The signals stay blocked until the wait lets them in, so one noted
    // before it is seen here and none can come in between.
    if (signalRequestPending()) return ReadStatus::kSignal;
    pollfd input{fd_.get(), POLLIN, 0};
    const int ready = waitFor({&input, 1}, timeLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kClosed;
    }
    if (input.revents & POLLNVAL) return ReadStatus::kClosed;
    if (ready == 0) return ReadStatus::kTimeout;
    if (!(input.revents & (POLLIN | POLLHUP | POLLERR))) {
      if (pastDeadline()) return ReadStatus::kTimeout;
      continue;
    }
    ssize_t n = ::read(fd_.get(), &byte, 1);
    if (n == 1) {
      // The quit key's signal comes before the bytes typed after it: a
      // request to end that came by now is acted on before this byte.
      if (letPendingSignalsIn() && terminateSignal() != 0) {
        return ReadStatus::kSignal;
      }
      return ReadStatus::kByte;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (pastDeadline()) return ReadStatus::kTimeout;
      continue;
    }
    return ReadStatus::kClosed;
  }
}

std::size_t Terminal::inputWaiting() const {
  int waiting = 0;
  if (::ioctl(fd_.get(), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<std::size_t>(waiting);
}

ReadStatus Terminal::readWaitingByte(std::uint8_t& byte) {
  const ssize_t n = ::read(fd_.get(), &byte, 1);
  if (n == 1) return ReadStatus::kByte;
  // Interrupted or taken meanwhile: the caller waits for it as usual.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::kTimeout;
  return ReadStatus::kClosed;
}

}  // namespace platform
