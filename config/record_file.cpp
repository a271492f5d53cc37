#include "config/record_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <string>
#include <utility>

#include "errors/error_mapping.hpp"
#include "errors/error_number.hpp"
#include "platform/signals.hpp"

namespace config {

std::uint32_t recordPosition(std::int32_t n) {
  using errors::ErrorNumber;
  using errors::Reason;
  if (n < 1) errors::raiseError(ErrorNumber::kBadRecordNumber, Reason::kBadRecordNumber);
  const std::uint64_t position = static_cast<std::uint64_t>(n - 1) * kRecordLength;
  if (position > 0xFFFFFFFFU) {
    errors::raiseError(ErrorNumber::kBadRecordNumber, Reason::kBadRecordNumber);
  }
  return static_cast<std::uint32_t>(position);
}

namespace {

// How long a write waits for other processes to let go of their locks.
constexpr std::chrono::milliseconds kLockPatience{1000};
// How often a write follows the name to another file before it writes.
constexpr int kNameFollows = 3;

// A failed call on the file `name`. EWOULDBLOCK is another process's lock:
// the one a write waits for, or a mandatory lock on a read or a write; the
// system's words ("Resource temporarily unavailable") do not say so.
[[noreturn]] void raiseFailure(errors::CallFailure failure, std::string_view name) {
  errors::raiseCallFailure(
      failure, name,
      failure.errnoValue == EWOULDBLOCK ? errors::Reason::kLockHeld : errors::Reason::kSystemWords);
}

// The value of a call on the file `name`; a failure raises its number, and
// a request to end that came while the call waited ends the run.
template <typename T>
T valueOf(platform::Outcome<T> outcome, std::string_view name) {
  if (outcome.endRequested) platform::endRun(platform::terminateSignal());
  if (!outcome.ok) raiseFailure(outcome.failure, name);
  return std::move(outcome.value);
}

// The open is refused by this program rather than by the system; the cause
// is the errno an ordinary user's open would have met, where there is one.
[[noreturn]] void refuseAccess(errors::Reason reason, int cause, std::string_view name) {
  errors::raiseError({errors::ErrorNumber::kAccessDenied, reason, cause, name});
}

// No permission bit lets anyone write the file: read-only for everyone,
// root included, though root's open would succeed.
[[noreturn]] void refuseReadOnly(std::string_view name) {
  refuseAccess(errors::Reason::kReadOnly, EACCES, name);
}

// Only a regular file holds records: a FIFO or a device in its place could
// hold the open up, answer the read with its own bytes, or take the record
// as output.
void refuseUnlessRegular(platform::FileType type, std::string_view name) {
  if (type == platform::FileType::kFolder) refuseAccess(errors::Reason::kSystemWords, EISDIR, name);
  if (type == platform::FileType::kOther) refuseAccess(errors::Reason::kNotRegularFile, 0, name);
}

// The opened file `file`, found by `name`, in a folder of another user:
// refused unless mayWriteInFolder lets it be written.
void refuseUnlessMayWrite(const char* name, const platform::FileInfo& file) {
  const platform::FileInfo folder = valueOf(platform::folderInfo(name), name);
  const platform::UserId running = platform::runningUser();
  if (folder.owner == running) return;
  // Looked at once the file is open: what the name is now is what led to
  // it, unless it has been changed since, which refuses it too.
  const auto there = platform::nameInfo(name);
  const auto leadsTo = platform::pathInfo(name);
  const Ownership ownership{
      running,
      folder.owner,
      file.owner,
      file.links,
      there.ok && there.value.symbolicLink ? std::optional(there.value.owner) : std::nullopt,
      there.ok && leadsTo.ok && leadsTo.value.identity == file.identity};
  if (!mayWriteInFolder(ownership)) refuseAccess(errors::Reason::kOtherUsersFile, EACCES, name);
}

}  // namespace

bool mayWriteInFolder(const Ownership& ownership) {
  const platform::UserId running = ownership.runningUser;
  const platform::UserId folderOwner = ownership.folderOwner;
  if (folderOwner == running) return true;
  if (!ownership.nameLeadsToFile) return false;
  const std::optional<platform::UserId> link = ownership.nameLinkOwner;
  if (link && *link != running && *link != folderOwner) return false;
  // Nothing the folder's owner could not write without this program.
  if (ownership.fileOwner == folderOwner) return true;
  return ownership.fileOwner == running && ownership.links == 1 && (!link || *link == running);
}

ConfigRecordFile::Opened ConfigRecordFile::openChecked(const char* name) {
  // Looked at before it is opened; a name that cannot be looked at is left
  // to the open, which reports why.
  if (const auto there = platform::pathInfo(name); there.ok) {
    refuseUnlessRegular(there.value.type, name);
  }

  bool created = false;
  auto opened = platform::openReadWrite(name);
  // Another user's open fails on such a file first: the same rule is named.
  if (!opened.ok && !opened.endRequested && opened.failure.errnoValue == EACCES) {
    if (const auto there = platform::pathInfo(name); there.ok && !there.value.anyWriteBit) {
      refuseReadOnly(name);
    }
  }
  if (!opened.ok && !opened.endRequested &&
      fileCallErrorNumber(opened.failure) == errors::ErrorNumber::kFileNotFound) {
    opened = platform::createExclusive(name);
    created = opened.ok;
    // Another process created it since our open: use theirs.
    if (!opened.ok && opened.failure.errnoValue == EEXIST) opened = platform::openReadWrite(name);
  }
  platform::FileDescriptor fd = valueOf(std::move(opened), name);

  // Once more on what was opened: something else may stand there by now.
  const platform::FileInfo info = valueOf(platform::fileInfo(fd.get()), name);
  refuseUnlessRegular(info.type, name);
  // Root's open succeeds whatever the permission bits say; a file that no
  // bit lets anyone write is read-only for root too. A file this run has
  // just created keeps the mode the umask gave it.
  if (!created && !info.anyWriteBit) refuseReadOnly(name);
  refuseUnlessMayWrite(name, info);
  return {std::move(fd), info.identity, created && !info.anyWriteBit};
}

ConfigRecordFile::ConfigRecordFile(std::string name, Opened opened)
    : name_(std::move(name)), opened_(std::move(opened)) {}

ConfigRecordFile ConfigRecordFile::openConfigFile(const char* name) {
  // Kept for the write, which finds the file by it again.
  std::string kept(name);
  Opened opened = openChecked(name);
  return ConfigRecordFile(std::move(kept), std::move(opened));
}

ConfigRecordFile::Stored ConfigRecordFile::readStored(std::uint32_t position) const {
  Stored stored;
  stored.count = valueOf(platform::readAt(opened_.fd.get(), stored.bytes, position), name_);
  return stored;
}

void ConfigRecordFile::readRecord(std::int32_t n) {
  const Stored stored = readStored(recordPosition(n));
  // A file that ends inside or before the record reads as zero bytes there.
  std::copy(stored.bytes.begin(), stored.bytes.end(), record_.bytes().begin());
}

bool ConfigRecordFile::nameRefersToOpenFile() const {
  const auto there = platform::pathInfo(name_.c_str());
  return there.ok && there.value.identity == opened_.identity;
}

platform::FileLock ConfigRecordFile::lockTheNamedFile() {
  const platform::Deadline giveUpAt = platform::deadlineAfter(kLockPatience);
  for (int round = 1;; ++round) {
    // Replaced while the questions waited (an editor saves by renaming a
    // new file over the name), renamed away or deleted: the record goes to
    // what the name refers to now, opened or created as at the start. The
    // file opened then is let go unchanged.
    if (!nameRefersToOpenFile()) opened_ = openChecked(name_.c_str());
    platform::FileLock lock = valueOf(platform::lockExclusive(opened_.fd.get(), giveUpAt), name_);
    // Changed again while the lock was waited for: followed once more, a
    // few times at most; a name that keeps changing is written where it
    // led last.
    if (round == kNameFollows || nameRefersToOpenFile()) return lock;
  }
}

std::uint64_t ConfigRecordFile::lengthUnlessRefused() const {
  const platform::FileInfo info = valueOf(platform::fileInfo(opened_.fd.get()), name_);
  // Its write bits taken away since the open: read-only now, as at the open.
  if (!info.anyWriteBit && !opened_.createdWithoutWriteBits) refuseReadOnly(name_);
  // Another name given to it, or its own name made a link, while the
  // questions waited.
  refuseUnlessMayWrite(name_.c_str(), info);
  return info.size;
}

void ConfigRecordFile::writeRecord(std::int32_t n) {
  const std::uint32_t position = recordPosition(n);
  // Held from here to the flush; any failure on the way lets it go.
  platform::FileLock lock = lockTheNamedFile();
  const std::uint64_t lengthBefore = lengthUnlessRefused();
  // Read under the lock, just before the write: what another process has
  // stored since the open is what a failed write must put back.
  const Stored before = readStored(position);
  // In place, at once: bytes after the record stay, and the file keeps its
  // identity, owner and permissions.
  valueOf(platform::replaceAt(opened_.fd.get(), record_.bytes(), position,
                              {std::span(before.bytes).first(before.count), lengthBefore}),
          name_);
  lock_ = std::move(lock);
}

void ConfigRecordFile::closeConfigFile() {
  // Only the flush tells whether the written bytes reached the medium; the
  // descriptor goes whatever either call says.
  const auto flushed = platform::flushToMedium(opened_.fd.get());
  // Let go before the hand-off, which keeps this process.
  lock_.release();
  const auto closed = platform::closeDescriptor(opened_.fd);
  valueOf(flushed, name_);
  valueOf(closed, name_);
}

}  // namespace config
