#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>

extern "C" {
extern char** environ;
}

namespace platform {

Outcome<Done> replaceProcess(const char* path, char* const* argv) {
  ::execve(path, argv, environ);
  return failed<Done>(failedCall(errno));
}

}  // namespace platform
