#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "protocol/cursor_report.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

// Storage for the emergency restore: filled before raw mode starts, read by
// signal handlers, so it is fixed-size and lives for the whole process.
struct EmergencyRestore {
  std::atomic<bool> armed{false};
  int fd = -1;
  termios modes{};
  char bytes[128] = {};
  std::size_t length = 0;
};
EmergencyRestore emergency;

using Clock = std::chrono::steady_clock;

int toPollTimeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() < 0) return 0;
  // Round up so the wait is never shorter than asked.
  return static_cast<int>(left.count()) + 1;
}

}  // namespace

void emergencyRestore() noexcept {
  if (!emergency.armed.exchange(false)) return;
  const int savedErrno = errno;
  std::size_t done = 0;
  while (done < emergency.length) {
    ssize_t n = ::write(emergency.fd, emergency.bytes + done, emergency.length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(emergency.fd, TCSANOW, &emergency.modes);
  errno = savedErrno;
}

void disarmEmergencyRestore() noexcept { emergency.armed.store(false); }

Terminal::~Terminal() {
  if (raw_) restoreModes();
}

Terminal Terminal::openControlling() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Terminal();
  if (!::isatty(fd)) {
    ::close(fd);
    errno = ENOTTY;
    return Terminal();
  }
  return Terminal(FileDescriptor(fd));
}

bool Terminal::enterRawMode(std::string_view restoreBytes) {
  if (!isOpen()) return false;
  if (!haveSaved_) {
    if (::tcgetattr(fd_.get(), &saved_) != 0) return false;
    haveSaved_ = true;
  }
  emergency.fd = fd_.get();
  emergency.modes = saved_;
  emergency.length = std::min(restoreBytes.size(), sizeof emergency.bytes);
  std::memcpy(emergency.bytes, restoreBytes.data(), emergency.length);
  return reenterRawMode();
}

bool Terminal::reenterRawMode() {
  if (!haveSaved_) return false;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are echoed by the screen model
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // key by key, not line by line
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C, Ctrl-Z, Ctrl-\ arrive as 3, 26, 28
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
  // TCSADRAIN: output first, and keys typed ahead are kept (TCSAFLUSH
  // would throw them away).
  if (::tcsetattr(fd_.get(), TCSADRAIN, &raw) != 0) return false;
  raw_ = true;
  emergency.armed.store(true);
  return true;
}

void Terminal::restoreModes() {
  if (!haveSaved_ || !isOpen()) return;
  disarmEmergencyRestore();
  while (::tcsetattr(fd_.get(), TCSADRAIN, &saved_) != 0 && errno == EINTR) {
  }
  raw_ = false;
}

WindowSize Terminal::windowSize() const {
  winsize size{};
  if (isOpen() && ::ioctl(fd_.get(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  return {};
}

bool Terminal::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_.get(), POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ReadStatus Terminal::readOne(std::uint8_t& byte, std::optional<std::chrono::milliseconds> timeout,
                             bool watchSignals) {
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}};
    const nfds_t count = watchSignals && fds[1].fd >= 0 ? 2 : 1;
    int ready = ::poll(fds, count, toPollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        if (watchSignals && signalRequestPending()) return ReadStatus::kSignal;
        continue;
      }
      return ReadStatus::kClosed;
    }
    if (count == 2 && (fds[1].revents & POLLIN) && signalRequestPending())
      return ReadStatus::kSignal;
    if (fds[0].revents & POLLNVAL) return ReadStatus::kClosed;
    if (ready == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (deadline && Clock::now() >= *deadline) return ReadStatus::kTimeout;
      if (ready == 0) return ReadStatus::kTimeout;
      continue;
    }
    ssize_t n = ::read(fd_.get(), &byte, 1);
    if (n == 1) return ReadStatus::kByte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return ReadStatus::kClosed;
  }
}

ReadStatus Terminal::readByte(std::uint8_t& byte,
                              std::optional<std::chrono::milliseconds> timeout) {
  return readOne(byte, timeout, /*watchSignals=*/true);
}

std::optional<console::CursorPosition> Terminal::queryCursorPosition(
    std::chrono::milliseconds wait) {
  if (!writeAll("\x1b[6n")) return std::nullopt;
  const auto deadline = Clock::now() + wait;
  protocol::CursorReportReader reader;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    std::uint8_t byte = 0;
    if (readOne(byte, left, /*watchSignals=*/false) != ReadStatus::kByte) return std::nullopt;
    switch (reader.feed(byte)) {
      case protocol::ReportScan::kPosition:
        return reader.position();
      case protocol::ReportScan::kMalformed:
        // A terminal that answers badly will not answer better.
        return std::nullopt;
      case protocol::ReportScan::kMore:
      case protocol::ReportScan::kOther:
        break;
    }
  }
}

}  // namespace platform
