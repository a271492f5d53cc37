#include "config/record_file.hpp"

#include <algorithm>
#include <cerrno>

#include "config/os_error.hpp"
#include "control/error_number.hpp"

namespace config {

std::uint32_t recordPosition(std::int32_t n) {
  if (n < 1) control::raiseError(control::ErrorNumber::kBadRecordNumber);
  const std::uint64_t position = static_cast<std::uint64_t>(n - 1) * kRecordLength;
  if (position > 0xFFFFFFFFU) control::raiseError(control::ErrorNumber::kBadRecordNumber);
  return static_cast<std::uint32_t>(position);
}

ConfigRecordFile ConfigRecordFile::openConfigFile(const char* name) {
  auto opened = platform::openReadWrite(name);
  if (!opened.ok) {
    if (platformErrorNumber(opened.failure) != control::ErrorNumber::kFileNotFound) {
      raisePlatformFailure(opened.failure);
    }
    opened = platform::createExclusive(name);
    // Another process created it since our open: use theirs.
    if (!opened.ok && opened.failure.errnoValue == EEXIST) opened = platform::openReadWrite(name);
    if (!opened.ok) raisePlatformFailure(opened.failure);
  }
  return ConfigRecordFile(std::move(opened.value));
}

void ConfigRecordFile::readRecord(std::int32_t n) {
  const std::uint32_t position = recordPosition(n);
  const auto buffer = record_.bytes();
  const auto got = platform::readAt(fd_.get(), buffer, position);
  if (!got.ok) raisePlatformFailure(got.failure);
  // A file that ends inside or before the record reads as zero bytes there.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got.value), buffer.end(), std::byte{0});
}

void ConfigRecordFile::writeRecord(std::int32_t n) {
  const std::uint32_t position = recordPosition(n);
  // In place, at once: bytes after the record stay, and the file keeps its
  // identity, owner and permissions.
  const auto put = platform::writeAt(fd_.get(), record_.bytes(), position);
  if (!put.ok) raisePlatformFailure(put.failure);
}

void ConfigRecordFile::closeConfigFile() {
  // Only the flush tells whether the written bytes reached the medium; the
  // descriptor goes whatever either call says.
  const auto flushed = platform::flushToMedium(fd_.get());
  const auto closed = platform::closeDescriptor(fd_);
  if (!flushed.ok) raisePlatformFailure(flushed.failure);
  if (!closed.ok) raisePlatformFailure(closed.failure);
}

void ConfigRecordFile::closeWithoutWriting() {
  if (fd_.isOpen()) static_cast<void>(platform::closeDescriptor(fd_));
}

}  // namespace config
