#include "platform/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "protocol/terminfo.hpp"

namespace platform {
namespace {

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

// The start of the regular file at `path` into `buffer`: how many bytes
// came, or nullopt when there is no such file to read.
std::optional<std::size_t> readStartOf(const char* path, std::span<std::byte> buffer) {
  // Without waiting, so that a FIFO in the file's place is not waited on.
  FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.isOpen()) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

bool terminalErasesInBackgroundColor(const char* term) {
  if (term == nullptr) return true;
  const protocol::TerminfoPlaces places{environmentValue("TERMINFO"), environmentValue("HOME"),
                                        environmentValue("TERMINFO_DIRS")};
  std::array<std::byte, protocol::kTerminfoPrefixBytes> entry{};
  for (const std::string& path : protocol::terminfoCandidates(term, places)) {
    const auto length = readStartOf(path.c_str(), entry);
    if (!length) continue;
    // The first description found is the terminal's, as for every other
    // program; one that cannot be read says nothing.
    return protocol::backgroundColorEraseOf(std::span(entry).first(*length)).value_or(true);
  }
  return true;
}

}  // namespace platform
