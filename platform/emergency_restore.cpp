#include "platform/emergency_restore.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

// Read by signal handlers, which can reach nothing else; taken with one
// exchange, so that the restore runs once however many ways out meet.
std::atomic<const EmergencyCopy*> armed{nullptr};
static_assert(std::atomic<const EmergencyCopy*>::is_always_lock_free);

}  // namespace

void armEmergencyRestore(const EmergencyCopy& copy) noexcept { armed.store(&copy); }

void disarmEmergencyRestore(const EmergencyCopy& copy) noexcept {
  const EmergencyCopy* expected = &copy;
  armed.compare_exchange_strong(expected, nullptr);
}

bool writeWithoutWaiting(int fd, std::string_view bytes) noexcept {
  bool resumed = false;
  bool flushed = false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal takes nothing more. Output stopped from its side (tcflow,
    // XOFF) is resumed first, or the bytes would never reach it.
    if (n < 0 && errno == EAGAIN && !resumed) {
      ::tcflow(fd, TCOON);
      resumed = true;
      continue;
    }
    // Then what it has not taken is given up, once, so that they fit.
    if (n < 0 && errno == EAGAIN && !flushed) {
      ::tcflush(fd, TCOFLUSH);
      flushed = true;
      continue;
    }
    return false;
  }
  return true;
}

void emergencyRestore() noexcept {
  const EmergencyCopy* copy = armed.exchange(nullptr);
  if (copy == nullptr) return;
  const int savedErrno = errno;
  static_cast<void>(writeWithoutWaiting(copy->fd, copy->bytes));
  ::tcsetattr(copy->fd, TCSANOW, &copy->modes);
  errno = savedErrno;
}

}  // namespace platform
