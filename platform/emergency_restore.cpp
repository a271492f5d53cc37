#include "platform/emergency_restore.hpp"

#include <atomic>
#include <cerrno>

#include "platform/files.hpp"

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
  static_cast<void>(writeAll(copy->fd, copy->bytes, WhenFull::kMakeRoom));
  ::tcsetattr(copy->fd, TCSANOW, &copy->modes);
  errno = savedErrno;
}

}  // namespace platform
