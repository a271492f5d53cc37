#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/ignored_signal.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

// How often an open that a lease holds up is tried again.
constexpr std::chrono::milliseconds kLeaseRetry{20};

// `folderCheck`: whether a missing file's failure also says whether its
// folder is missing (a look at the folder, for the callers that report it).
enum class FolderCheck : bool { kNone, kOnMissing };

Outcome<FileDescriptor> openWith(const char* path, int flags, mode_t mode = 0,
                                 FolderCheck folderCheck = FolderCheck::kOnMissing) {
  for (;;) {
    // Always without waiting: an open that another process's lease holds up
    // comes back at once (the lease holder has been told to let go) and is
    // tried again here, where a request to end can be noticed. On an
    // ordinary file the flag changes nothing else.
    const int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd >= 0) return Outcome<FileDescriptor>{FileDescriptor(fd)};
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && (flags & O_NONBLOCK) == 0) {
      waitFor({}, kLeaseRetry);
      if (terminateSignal() != 0) return endRequested<FileDescriptor>();
      continue;
    }
    return failed<FileDescriptor>(
        failedCall(errno, folderCheck == FolderCheck::kOnMissing ? path : nullptr));
  }
}

// Offsets past what off_t holds cannot be reached; the call would only
// fail the same way.
bool fitsOffset(std::uint64_t offset, std::size_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= kMax && count <= kMax - offset;
}

// How far a write got: the bytes written, and the failure that stopped it
// before the end, if one did.
struct Written {
  std::size_t count = 0;
  std::optional<CallFailure> failure;
};

Written writeAsMuchAs(int fd, std::span<const std::byte> bytes, std::uint64_t offset) {
  Written written;
  while (written.count < bytes.size()) {
    const ssize_t put = pwrite(fd, bytes.data() + written.count, bytes.size() - written.count,
                               static_cast<off_t>(offset + written.count));
    if (put < 0) {
      if (errno == EINTR) continue;
      written.failure = failedCall(errno);
      break;
    }
    // A write that takes nothing would take nothing again: the disk is full.
    if (put == 0) {
      written.failure = failedCall(ENOSPC);
      break;
    }
    written.count += static_cast<std::size_t>(put);
  }
  return written;
}

void cutTo(int fd, std::uint64_t length) {
  while (ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
  }
}

bool endsAt(int fd, std::uint64_t length) {
  struct stat info {};
  return fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == length;
}

FileInfo infoOf(const struct stat& status) {
  FileInfo info;
  if (S_ISDIR(status.st_mode)) {
    info.type = FileType::kFolder;
  } else if (!S_ISREG(status.st_mode)) {
    info.type = FileType::kOther;
  }
  info.anyWriteBit = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info.identity = {static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino)};
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.owner = status.st_uid;
  info.links = static_cast<std::uint64_t>(status.st_nlink);
  return info;
}

// How often a lock that another process holds is tried again.
constexpr std::chrono::milliseconds kLockRetry{10};

// The fcntl kind is taken as the open file description's own lock (OFD),
// not the process's: its owner is then the description, as a flock lock's
// is. Where a file system serves flock from the fcntl kind's table (NFS
// turns flock into a fcntl lock on the whole file), both requests come
// from one owner there, so the second is a lock the description already
// holds and is granted; a process's classic fcntl lock would refuse the
// same process's flock there, and every try would fail against itself.
int setFcntlLock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however long it grows
  while (fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int setFlockLock(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A lock that conflicts is held (EWOULDBLOCK is EAGAIN here).
bool heldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

// The file system keeps no lock of that kind: an NFS mount without its
// lock service, a file system that has none.
bool notKept(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// One try at both kinds, without waiting. When it is busy or has failed,
// nothing is held.
struct LockAttempt {
  bool busy = false;
  int failure = 0;  // the errno of a call that failed otherwise
  bool fcntlKind = false;
  bool flockKind = false;
};

LockAttempt refusedBy(int error) {
  LockAttempt attempt;
  if (heldElsewhere(error)) {
    attempt.busy = true;
  } else {
    attempt.failure = error;
  }
  return attempt;
}

LockAttempt tryLocking(int fd) {
  LockAttempt attempt;
  int error = setFcntlLock(fd, F_WRLCK);
  if (error == 0) {
    attempt.fcntlKind = true;
  } else if (!notKept(error)) {
    return refusedBy(error);
  }

  error = setFlockLock(fd, LOCK_EX);
  if (error == 0 || notKept(error)) {
    attempt.flockKind = error == 0;
    return attempt;
  }
  if (!attempt.fcntlKind || !heldElsewhere(error)) {
    if (attempt.fcntlKind) setFcntlLock(fd, F_UNLCK);
    return refusedBy(error);
  }
  // Refused while this description held the fcntl kind: either another
  // process holds a flock lock, or the file system serves both kinds as
  // one lock with an owner for each kind (some network file systems), and
  // our own fcntl lock refused it. Tried alone, the flock tells which.
  setFcntlLock(fd, F_UNLCK);
  attempt.fcntlKind = false;
  error = setFlockLock(fd, LOCK_EX);
  if (error != 0) return refusedBy(error);
  attempt.flockKind = true;
  // The fcntl kind again, on top: granted where it is a lock of its own
  // (the other flock was let go in between); refused only by our own flock
  // where the two are one lock, which then covers both kinds. A process
  // taking a fcntl lock in the microseconds between would go unnoticed.
  attempt.fcntlKind = setFcntlLock(fd, F_WRLCK) == 0;
  return attempt;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed as `old` goes out of scope.
    const FileDescriptor old(std::exchange(fd_, other.release()));
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ < 0) return;
  // Runs while an error is on its way out; leave errno as the caller saw it.
  const int saved = errno;
  close(fd_);
  errno = saved;
}

Outcome<FileDescriptor> openReadWrite(const char* path) { return openWith(path, O_RDWR); }

Outcome<FileDescriptor> createExclusive(const char* path) {
  return openWith(path, O_RDWR | O_CREAT | O_EXCL, 0666);
}

Outcome<FileDescriptor> openReadOnly(const char* path) {
  // Non-blocking, so that a FIFO or a device in the file's place is opened
  // (and then refused) rather than waited on. Its callers only ask whether
  // the file is there (the terminal descriptions, most of them missing), so
  // a missing file costs no look at its folder.
  return openWith(path, O_RDONLY | O_NONBLOCK, 0, FolderCheck::kNone);
}

Outcome<std::size_t> readAt(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  if (!fitsOffset(offset, buffer.size())) return failed<std::size_t>(failedCall(EOVERFLOW));
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got =
        pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed<std::size_t>(failedCall(errno));
    }
    if (got == 0) break;  // the file ends here
    done += static_cast<std::size_t>(got);
  }
  return Outcome<std::size_t>{done};
}

Outcome<Done> writeAll(int fd, std::string_view bytes, WhenFull whenFull) {
  bool resumed = false;
  bool flushed = false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && whenFull != WhenFull::kGiveUp) {
      if (whenFull == WhenFull::kWait && terminateSignal() == 0) {
        pollfd writable{fd, POLLOUT, 0};
        waitFor({&writable, 1}, std::nullopt);  // a request to end comes in here
        continue;
      }
      if (!resumed) {
        ::tcflow(fd, TCOON);
        resumed = true;
        continue;
      }
      if (!flushed) {
        ::tcflush(fd, TCOFLUSH);
        flushed = true;
        continue;
      }
    }
    return failed<Done>(failedCall(n < 0 ? errno : EIO));
  }
  return Outcome<Done>{};
}

Outcome<Done> replaceAt(int fd, std::span<const std::byte> bytes, std::uint64_t offset,
                        const PriorContent& before) {
  if (!fitsOffset(offset, bytes.size())) return failed<Done>(failedCall(EFBIG));
  const IgnoredSignal sizeLimitFails(SIGXFSZ);
  const Written written = writeAsMuchAs(fd, bytes, offset);
  if (!written.failure) return Outcome<Done>{};

  // Only the bytes that were written go back: a size limit stops a write
  // inside the old length of the file too, and writing the old bytes past
  // that point would only fail again.
  const std::size_t overwritten = std::min(written.count, before.bytes.size());
  static_cast<void>(writeAsMuchAs(fd, before.bytes.first(overwritten), offset));
  // Cut back only what this write added past the old end: once another
  // process has written after it, the cut would take their bytes too.
  const std::uint64_t reached = offset + written.count;
  if (written.count > 0 && reached > before.fileLength && endsAt(fd, reached)) {
    cutTo(fd, before.fileLength);
  }
  return failed<Done>(*written.failure);
}

Outcome<Done> flushToMedium(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file that cannot be synchronised (a device, a pipe) has nothing
    // held back to lose: the write itself already went through.
    if (errno == EINVAL) break;
    return failed<Done>(failedCall(errno));
  }
  return Outcome<Done>{};
}

Outcome<Done> closeDescriptor(FileDescriptor& fd) {
  if (!fd.isOpen()) return failed<Done>(failedCall(EBADF));
  // On Linux the descriptor is gone even when close reports EINTR, so it
  // is never retried (a retry could close a descriptor opened meanwhile).
  if (close(fd.release()) != 0 && errno != EINTR) return failed<Done>(failedCall(errno));
  return Outcome<Done>{};
}

Outcome<FileInfo> fileInfo(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return failed<FileInfo>(failedCall(errno));
  return Outcome<FileInfo>{infoOf(status)};
}

Outcome<FileInfo> pathInfo(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0) return failed<FileInfo>(failedCall(errno, path));
  return Outcome<FileInfo>{infoOf(status)};
}

Outcome<FileInfo> folderInfo(const char* path) {
  const std::string_view whole(path);
  const auto slash = whole.rfind('/');
  std::string_view folder = ".";
  if (slash == 0) {
    folder = "/";
  } else if (slash != std::string_view::npos) {
    folder = whole.substr(0, slash);
  }
  // In room of its own, not the heap: a failure on its way to a report
  // looks at the folder too.
  std::array<char, PATH_MAX> name{};
  if (folder.size() >= name.size()) return failed<FileInfo>(failedCall(ENAMETOOLONG));
  std::copy(folder.begin(), folder.end(), name.begin());
  struct stat status {};
  if (stat(name.data(), &status) != 0) return failed<FileInfo>(failedCall(errno));
  return Outcome<FileInfo>{infoOf(status)};
}

Outcome<NameInfo> nameInfo(const char* path) {
  struct stat status {};
  if (lstat(path, &status) != 0) return failed<NameInfo>(failedCall(errno, path));
  return Outcome<NameInfo>{{S_ISLNK(status.st_mode), status.st_uid}};
}

UserId runningUser() { return geteuid(); }

Deadline deadlineAfter(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      fcntlKind_(std::exchange(other.fcntlKind_, false)),
      flockKind_(std::exchange(other.flockKind_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    fcntlKind_ = std::exchange(other.fcntlKind_, false);
    flockKind_ = std::exchange(other.flockKind_, false);
  }
  return *this;
}

void FileLock::release() {
  if (fd_ < 0) return;
  // May run while an error is on its way out; leave errno as it was.
  const int saved = errno;
  if (flockKind_) setFlockLock(fd_, LOCK_UN);
  if (fcntlKind_) setFcntlLock(fd_, F_UNLCK);
  errno = saved;
  fd_ = -1;
  fcntlKind_ = false;
  flockKind_ = false;
}

Outcome<FileLock> lockExclusive(int fd, Deadline giveUpAt) {
  for (;;) {
    const LockAttempt attempt = tryLocking(fd);
    if (attempt.failure != 0) return failed<FileLock>(failedCall(attempt.failure));
    if (!attempt.busy) {
      return Outcome<FileLock>{FileLock(fd, attempt.fcntlKind, attempt.flockKind)};
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failed<FileLock>(failedCall(EWOULDBLOCK));
    waitFor({}, std::min(kLockRetry, left));
    if (terminateSignal() != 0) return endRequested<FileLock>();
  }
}

}  // namespace platform
