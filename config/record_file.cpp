#include "config/record_file.hpp"

#include <algorithm>
#include <cerrno>

#include "errors/error_mapping.hpp"
#include "errors/error_number.hpp"

namespace config {

std::uint32_t recordPosition(std::int32_t n) {
  if (n < 1) errors::raiseError(errors::ErrorNumber::kBadRecordNumber);
  const std::uint64_t position = static_cast<std::uint64_t>(n - 1) * kRecordLength;
  if (position > 0xFFFFFFFFU) errors::raiseError(errors::ErrorNumber::kBadRecordNumber);
  return static_cast<std::uint32_t>(position);
}

namespace {

// The open is refused by this program rather than by the system; the cause
// is the errno an ordinary user's open would have met, where there is one.
[[noreturn]] void refuseAccess(int cause) {
  errors::raiseError(errors::ErrorNumber::kAccessDenied, cause);
}

// No permission bit lets anyone write the file: read-only for everyone,
// root included, though root's open would succeed.
[[noreturn]] void refuseReadOnly() {
  errors::raiseRefusal(errors::ErrorNumber::kAccessDenied, EACCES,
                       "read-only: no write permission bit set");
}

// Only a regular file holds records: a FIFO or a device in its place could
// hold the open up, answer the read with its own bytes, or take the record
// as output.
void refuseUnlessRegular(platform::FileType type) {
  if (type == platform::FileType::kFolder) refuseAccess(EISDIR);
  if (type == platform::FileType::kOther) refuseAccess(0);
}

}  // namespace

ConfigRecordFile ConfigRecordFile::openConfigFile(const char* name) {
  // Looked at before it is opened; a name that cannot be looked at is left
  // to the open, which reports why.
  if (const auto there = platform::pathInfo(name); there.ok) refuseUnlessRegular(there.value.type);

  bool created = false;
  auto opened = platform::openReadWrite(name);
  // Another user's open fails on such a file first: the same rule is named.
  if (!opened.ok && opened.failure.errnoValue == EACCES) {
    if (const auto there = platform::pathInfo(name); there.ok && !there.value.anyWriteBit) {
      refuseReadOnly();
    }
  }
  if (!opened.ok) {
    if (platformErrorNumber(opened.failure) != errors::ErrorNumber::kFileNotFound) {
      raisePlatformFailure(opened.failure);
    }
    opened = platform::createExclusive(name);
    created = opened.ok;
    // Another process created it since our open: use theirs.
    if (!opened.ok && opened.failure.errnoValue == EEXIST) opened = platform::openReadWrite(name);
    if (!opened.ok) raisePlatformFailure(opened.failure);
  }

  // Once more on what was opened: something else may stand there by now.
  const auto info = platform::fileInfo(opened.value.get());
  if (!info.ok) raisePlatformFailure(info.failure);
  refuseUnlessRegular(info.value.type);
  // Root's open succeeds whatever the permission bits say; a file that no
  // bit lets anyone write is read-only for root too. A file this run has
  // just created keeps the mode the umask gave it.
  if (!created && !info.value.anyWriteBit) refuseReadOnly();
  return ConfigRecordFile(std::move(opened.value));
}

ConfigRecordFile::Stored ConfigRecordFile::readStored(std::uint32_t position) const {
  Stored stored;
  stored.position = position;
  const auto got = platform::readAt(fd_.get(), stored.bytes, position);
  if (!got.ok) raisePlatformFailure(got.failure);
  stored.count = got.value;
  const auto length = platform::fileSize(fd_.get());
  if (!length.ok) raisePlatformFailure(length.failure);
  stored.fileLength = length.value;
  return stored;
}

void ConfigRecordFile::readRecord(std::int32_t n) {
  const Stored stored = readStored(recordPosition(n));
  // A file that ends inside or before the record reads as zero bytes there.
  std::copy(stored.bytes.begin(), stored.bytes.end(), record_.bytes().begin());
  loaded_ = stored;
}

void ConfigRecordFile::writeRecord(std::int32_t n) {
  const std::uint32_t position = recordPosition(n);
  // The run writes the record it read; any other is read first, so that a
  // failed write has something to put back.
  const Stored before = loaded_ && loaded_->position == position ? *loaded_ : readStored(position);
  // In place, at once: bytes after the record stay, and the file keeps its
  // identity, owner and permissions.
  const auto put =
      platform::replaceAt(fd_.get(), record_.bytes(), position,
                          {std::span(before.bytes).first(before.count), before.fileLength});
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

}  // namespace config
