#pragma once
// A real file-size limit (RLIMIT_FSIZE): for a forked child that runs a
// piece of a test, or for a child the harness forks.

#include <sys/resource.h>

#include <functional>
#include <string>

namespace testing_support {

// Runs `check` in a forked child whose file-size limit is `limit` bytes and
// gives what it returned: empty when all was well, else what went wrong. A
// child that dies (of SIGXFSZ, say) or cannot be run says so instead.
std::string inChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& check);

// Lowers the soft file-size limit of this process while it lives, so that
// a child forked meanwhile starts with it; the old limit comes back after.
// Nothing else may write a file in that time.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

}  // namespace testing_support
