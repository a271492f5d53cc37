#pragma once
// One signal ignored for a while, its disposition put back afterwards. The
// record's write uses it for SIGXFSZ: past a file-size limit the kernel
// would end the process, and ignored, the write fails with EFBIG instead,
// which the caller can report (and undo).

#include <signal.h>

namespace platform {

class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signo);
  ~IgnoredSignal();
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signo_;
  struct sigaction saved_ {};
  bool replaced_ = false;  // false: the disposition could not be changed
};

}  // namespace platform
