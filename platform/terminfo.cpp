#include "platform/terminfo.hpp"

#include <array>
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
  const Outcome<FileDescriptor> fd = openReadOnly(path);
  if (!fd.ok) return std::nullopt;
  const Outcome<FileInfo> info = fileInfo(fd.value.get());
  if (!info.ok || info.value.type != FileType::kRegular) return std::nullopt;
  const Outcome<std::size_t> read = readAt(fd.value.get(), buffer, 0);
  if (!read.ok) return std::nullopt;
  return read.value;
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
