#include "platform/emergency_restore.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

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

}  // namespace

void prepareEmergencyRestore(int fd, const termios& modes, std::string_view bytes) noexcept {
  emergency.fd = fd;
  emergency.modes = modes;
  emergency.length = std::min(bytes.size(), sizeof emergency.bytes);
  std::memcpy(emergency.bytes, bytes.data(), emergency.length);
}

void armEmergencyRestore() noexcept { emergency.armed.store(true); }

void emergencyRestore() noexcept {
  if (!emergency.armed.exchange(false)) return;
  const int savedErrno = errno;
  std::size_t done = 0;
  bool resumed = false;
  bool flushed = false;
  while (done < emergency.length) {
    const ssize_t n = ::write(emergency.fd, emergency.bytes + done, emergency.length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal takes nothing more. Output stopped from its side (tcflow,
    // XOFF) is resumed first, or the restore would never reach it.
    if (n < 0 && errno == EAGAIN && !resumed) {
      ::tcflow(emergency.fd, TCOON);
      resumed = true;
      continue;
    }
    // Then what it has not taken is given up, once, so that the restore fits.
    if (n < 0 && errno == EAGAIN && !flushed) {
      ::tcflush(emergency.fd, TCOFLUSH);
      flushed = true;
      continue;
    }
    break;
  }
  ::tcsetattr(emergency.fd, TCSANOW, &emergency.modes);
  errno = savedErrno;
}

void disarmEmergencyRestore() noexcept { emergency.armed.store(false); }

}  // namespace platform
