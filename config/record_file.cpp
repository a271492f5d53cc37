#include "config/record_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <string>
#include <utility>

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

// How long a write waits for other processes to let go of their locks.
constexpr std::chrono::milliseconds kLockPatience{1000};
// How often a write follows the name to another file before it writes.
constexpr int kNameFollows = 3;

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

ConfigRecordFile::Opened ConfigRecordFile::openChecked(const char* name) {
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
  return {std::move(opened.value), info.value.identity, created && !info.value.anyWriteBit};
}

ConfigRecordFile::ConfigRecordFile(std::string name, Opened opened)
    : name_(std::move(name)),
      fd_(std::move(opened.fd)),
      identity_(opened.identity),
      createdWithoutWriteBits_(opened.createdWithoutWriteBits) {}

ConfigRecordFile ConfigRecordFile::openConfigFile(const char* name) {
  // Kept for the write, which finds the file by it again.
  std::string kept(name);
  Opened opened = openChecked(name);
  return ConfigRecordFile(std::move(kept), std::move(opened));
}

ConfigRecordFile::Stored ConfigRecordFile::readStored(std::uint32_t position) const {
  Stored stored;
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
}

bool ConfigRecordFile::nameRefersToOpenFile() const {
  const auto there = platform::pathInfo(name_.c_str());
  return there.ok && there.value.identity == identity_;
}

platform::FileLock ConfigRecordFile::lockTheNamedFile() {
  const platform::Deadline giveUpAt = platform::deadlineAfter(kLockPatience);
  for (int round = 1;; ++round) {
    // Replaced while the questions waited (an editor saves by renaming a
    // new file over the name), renamed away or deleted: the record goes to
    // what the name refers to now, opened or created as at the start. The
    // file opened then is let go unchanged.
    if (!nameRefersToOpenFile()) {
      Opened now = openChecked(name_.c_str());
      fd_ = std::move(now.fd);
      identity_ = now.identity;
      createdWithoutWriteBits_ = now.createdWithoutWriteBits;
    }
    auto locked = platform::lockExclusive(fd_.get(), giveUpAt);
    if (!locked.ok) raisePlatformFailure(locked.failure);
    // Changed again while the lock was waited for: followed once more, a
    // few times at most; a name that keeps changing is written where it
    // led last.
    if (round == kNameFollows || nameRefersToOpenFile()) return std::move(locked.value);
  }
}

void ConfigRecordFile::refuseUnlessWritable() const {
  const auto info = platform::fileInfo(fd_.get());
  if (!info.ok) raisePlatformFailure(info.failure);
  // Its write bits taken away since the open: read-only now, as at the open.
  if (!info.value.anyWriteBit && !createdWithoutWriteBits_) refuseReadOnly();
}

void ConfigRecordFile::writeRecord(std::int32_t n) {
  const std::uint32_t position = recordPosition(n);
  // Held from here to the flush; any failure on the way lets it go.
  platform::FileLock lock = lockTheNamedFile();
  refuseUnlessWritable();
  // Read under the lock, just before the write: what another process has
  // stored since the open is what a failed write must put back.
  const Stored before = readStored(position);
  // In place, at once: bytes after the record stay, and the file keeps its
  // identity, owner and permissions.
  const auto put =
      platform::replaceAt(fd_.get(), record_.bytes(), position,
                          {std::span(before.bytes).first(before.count), before.fileLength});
  if (!put.ok) raisePlatformFailure(put.failure);
  lock_ = std::move(lock);
}

void ConfigRecordFile::closeConfigFile() {
  // Only the flush tells whether the written bytes reached the medium; the
  // descriptor goes whatever either call says.
  const auto flushed = platform::flushToMedium(fd_.get());
  // Let go before the hand-off, which keeps this process.
  lock_.release();
  const auto closed = platform::closeDescriptor(fd_);
  if (!flushed.ok) raisePlatformFailure(flushed.failure);
  if (!closed.ok) raisePlatformFailure(closed.failure);
}

}  // namespace config
