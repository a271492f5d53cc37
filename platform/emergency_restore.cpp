#include "platform/emergency_restore.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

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

void emergencyRestore() noexcept {
  const EmergencyCopy* copy = armed.exchange(nullptr);
  if (copy == nullptr) return;
  const int savedErrno = errno;
  std::size_t done = 0;
  bool resumed = false;
  bool flushed = false;
  while (done < copy->bytes.size()) {
    const ssize_t n = ::write(copy->fd, copy->bytes.data() + done, copy->bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal takes nothing more. Output stopped from its side (tcflow,
    // XOFF) is resumed first, or the restore would never reach it.
    if (n < 0 && errno == EAGAIN && !resumed) {
      ::tcflow(copy->fd, TCOON);
      resumed = true;
      continue;
    }
    // Then what it has not taken is given up, once, so that the restore fits.
    if (n < 0 && errno == EAGAIN && !flushed) {
      ::tcflush(copy->fd, TCOFLUSH);
      flushed = true;
      continue;
    }
    break;
  }
  ::tcsetattr(copy->fd, TCSANOW, &copy->modes);
  errno = savedErrno;
}

}  // namespace platform
