/*
 * Runs another program in this process's place, keeping the environment; returns only a failure.
 */
#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>

extern "C" {
extern char** environ;
}

namespace platform {

CallFailure replaceProcess(const char* path, char* const* argv) {
  ::execve(path, argv, environ);
  return failedCall(errno);
}

}  // namespace platform
