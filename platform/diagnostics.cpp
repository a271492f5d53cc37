#include "platform/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/ignored_signal.hpp"

namespace platform {
namespace {

// Everything of `text` to `fd`, as far as it takes it; no memory needed.
void writeFully(int fd, std::string_view text) {
  // A file past its size limit, or a pipe whose reader has gone, would have
  // the kernel end the process, and a reported failure become a death by
  // signal: ignored, the write stops there (EFBIG, EPIPE), and the exit
  // status stays the program's.
  const IgnoredSignal fileSizeLimit(SIGXFSZ);
  const IgnoredSignal brokenPipe(SIGPIPE);
  static_cast<void>(writeAll(fd, text, WhenFull::kGiveUp));
}

}  // namespace

void writeToStandardOutput(std::string_view text) { writeFully(STDOUT_FILENO, text); }

void writeStandardErrorLine(std::string_view line) {
  writeFully(STDERR_FILENO, line);
  writeFully(STDERR_FILENO, "\n");
}

Outcome<std::string_view> currentFolder(std::span<char> room) {
  if (room.empty()) return failed<std::string_view>(failedCall(ERANGE));
  if (::getcwd(room.data(), room.size()) == nullptr) {
    return failed<std::string_view>(failedCall(errno));
  }
  return {.value = room.data()};
}

}  // namespace platform
