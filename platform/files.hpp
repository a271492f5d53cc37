#pragma once
// Thin wrappers over the file calls the program makes. Descriptors are
// owned by FileDescriptor and are close-on-exec; interrupted calls are
// retried; every call gives an Outcome.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/outcome.hpp"

namespace platform {

// An owned descriptor; closing it in the destructor reports nothing.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens an existing file for reading and writing. While another process's
// lease holds the open up (until it lets go, or the kernel breaks the
// lease), a request to end gives up the open (endRequested).
Outcome<FileDescriptor> openReadWrite(const char* path);
// Creates a new, empty, ordinary file (mode 0666 less the umask) for reading
// and writing; fails when the file already exists (EEXIST).
Outcome<FileDescriptor> createExclusive(const char* path);
// Opens an existing file for reading only, without waiting (O_NONBLOCK);
// a missing file says nothing of its folder (folderMissing stays false).
Outcome<FileDescriptor> openReadOnly(const char* path);

// The one pair of loops that read or write everything, retrying
// interrupted and partial calls. Neither allocates.
//
// Reads up to buffer.size() bytes at `offset`, continuing after partial
// reads until the buffer is full or the file ends; gives the count read.
Outcome<std::size_t> readAt(int fd, std::span<std::byte> buffer, std::uint64_t offset);
// What writeAll does when the descriptor takes nothing more (EAGAIN).
enum class WhenFull : std::uint8_t {
  kGiveUp,  // fails with EAGAIN
  // A terminal on a way out, where nothing may wait for it: output stopped
  // from its side (tcflow, XOFF) is resumed first, and then what it has not
  // taken is given up, once, so that the bytes fit. Async-signal-safe.
  kMakeRoom,
  // Waits until it takes more (a request to end comes in meanwhile); once a
  // request to end is pending, as kMakeRoom.
  kWait,
};
// Writes all of `bytes` to `fd` (at its own position: a terminal, a pipe,
// standard error). A call that takes nothing fails with the errno it set
// (EIO when it set none).
Outcome<Done> writeAll(int fd, std::string_view bytes, WhenFull whenFull);
// What the file held where a write is to go: its bytes from that offset on
// (fewer than the write's, or none, where the file ended sooner) and its
// length then.
struct PriorContent {
  std::span<const std::byte> bytes;
  std::uint64_t fileLength = 0;
};
// Writes all of `bytes` at `offset`, continuing after partial writes, or
// leaves the file as `before` says it was: after a failure the bytes
// written so far get their old values back, and what the write added past
// the old end is cut off again (unless something now follows it, which
// another process wrote). A write that makes no progress fails with ENOSPC;
// one past the file-size limit fails with EFBIG (SIGXFSZ is ignored while
// it runs). A failure of the undoing itself goes unreported: the write's
// failure is what counts.
Outcome<Done> replaceAt(int fd, std::span<const std::byte> bytes, std::uint64_t offset,
                        const PriorContent& before);
// Flushes the file's data to its medium.
Outcome<Done> flushToMedium(int fd);
// Closes the descriptor (it is let go whatever the outcome).
Outcome<Done> closeDescriptor(FileDescriptor& fd);
enum class FileType : std::uint8_t { kRegular, kFolder, kOther };
// Which file it is: the same pair means the same file, whatever its name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// A user, by number, as the system knows users.
using UserId = std::uint32_t;
struct FileInfo {
  FileType type = FileType::kRegular;
  bool anyWriteBit = false;  // some permission bit allows writing
  FileIdentity identity;
  std::uint64_t size = 0;  // in bytes
  UserId owner = 0;
  std::uint64_t links = 0;  // its hard links: the names it has
};
// What the open file is.
Outcome<FileInfo> fileInfo(int fd);
// What the file at `path` is, after symbolic links; nothing is opened, so
// a FIFO or a device there is not disturbed.
Outcome<FileInfo> pathInfo(const char* path);
// The folder that `path` names a file in (the current one for a bare
// name), after symbolic links.
Outcome<FileInfo> folderInfo(const char* path);
// What stands at `path` itself: a symbolic link there is not followed.
struct NameInfo {
  bool symbolicLink = false;
  UserId owner = 0;  // of the link, or of the file when it is none
};
Outcome<NameInfo> nameInfo(const char* path);
// The user whose permissions the program's calls have.
UserId runningUser();

// The moment a wait gives up.
using Deadline = std::chrono::steady_clock::time_point;
Deadline deadlineAfter(std::chrono::milliseconds wait);

// An exclusive lock of both kinds Linux has on an open file: the fcntl
// kind (byte ranges, as lockf and fcntl take them; here the whole file)
// and the flock kind. Other processes that lock the file for reading or
// writing wait or give up while it is held; those that do not lock are
// not stopped. Released when it goes, or by release(); the descriptor
// must stay open until then.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  void release();

 private:
  friend Outcome<FileLock> lockExclusive(int fd, Deadline giveUpAt);
  FileLock(int fd, bool fcntlKind, bool flockKind)
      : fd_(fd), fcntlKind_(fcntlKind), flockKind_(flockKind) {}

  int fd_ = -1;
  // The kinds granted; where a file system keeps one kind only, or both
  // as one lock, not both.
  bool fcntlKind_ = false;
  bool flockKind_ = false;
};

// Locks the file exclusively (FileLock). While another process holds a
// lock of either kind on it, tries again until `giveUpAt`, then fails as a
// lock held elsewhere (EWOULDBLOCK); a request to end meanwhile gives up
// (endRequested). A kind that the file system does not keep (ENOLCK,
// EINVAL, EOPNOTSUPP) is done without.
Outcome<FileLock> lockExclusive(int fd, Deadline giveUpAt);

}  // namespace platform
