#pragma once
// "TALVO.CFG": the record file, opened (or created empty) for reading and
// writing, with one record buffer. Every operation completes or raises its
// error number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/record.hpp"
#include "platform/files.hpp"

namespace config {

inline constexpr const char* kConfigFileName = "TALVO.CFG";

class ConfigRecordFile {
 public:
  // Opens the existing file, or creates it empty when it is not there.
  static ConfigRecordFile openConfigFile(const char* name = kConfigFileName);

  ConfigRecordFile(ConfigRecordFile&&) noexcept = default;
  ConfigRecordFile& operator=(ConfigRecordFile&&) = delete;
  // Closing without writing anything; a failure is not reported.
  ~ConfigRecordFile() = default;

  // Record n (from 1) into the buffer; a short file reads as zero bytes.
  void readRecord(std::int32_t n);
  // The buffer as record n, in one positioned write, whole or not at all.
  // The file is the one the name refers to now: when another has taken
  // its place, or none is there, that one is opened (or created) as at the
  // open. It is locked against other processes from here until
  // closeConfigFile has flushed it, and what the write replaces is read
  // under the lock: a write that fails puts back exactly that.
  void writeRecord(std::int32_t n);
  // Flushes to the medium, lets the lock go, then closes; the file is let
  // go either way.
  void closeConfigFile();
  std::int16_t troopNumber() const { return record_.troopNumber(); }
  void setCampPath(std::string_view text) { record_.setCampPath(text); }
  void setWorkPath(std::string_view text) { record_.setWorkPath(text); }
  void setTroopNumber(float value) { record_.setTroopNumber(value); }

 private:
  friend struct ConfigRecordFileProbe;  // the tests' view of the state below
  // What the file holds at a record's place.
  struct Stored {
    std::array<std::byte, kRecordLength> bytes{};  // zero past `count`
    std::size_t count = 0;                         // the bytes the file has there
  };
  // A file opened as the open opens it.
  struct Opened {
    platform::FileDescriptor fd;
    platform::FileIdentity identity;
    // Created by this run with no write bit (the umask's doing), which
    // does not make it read-only to this run.
    bool createdWithoutWriteBits = false;
  };

  ConfigRecordFile(std::string name, Opened opened);
  static Opened openChecked(const char* name);
  Stored readStored(std::uint32_t position) const;
  bool nameRefersToOpenFile() const;
  platform::FileLock lockTheNamedFile();
  // The file's length; error 75 when it has become read-only, or when it
  // may not be written in another user's folder (mayWriteInFolder).
  std::uint64_t lengthUnlessRefused() const;

  std::string name_;
  Opened opened_;
  ConfigRecord record_;
  // After the descriptor, so that it is let go while the descriptor is
  // still open.
  platform::FileLock lock_;
};

// Byte position of record n, or error 63 (n below 1, or beyond 32 bits).
std::uint32_t recordPosition(std::int32_t n);

// Who stands behind the record file, as seen from the opened file and its
// name, for the rule of a folder that belongs to another user.
struct Ownership {
  platform::UserId runningUser = 0;
  platform::UserId folderOwner = 0;
  platform::UserId fileOwner = 0;
  std::uint64_t links = 1;  // the opened file's hard links
  // The name is a symbolic link of this user.
  std::optional<platform::UserId> nameLinkOwner;
  bool nameLeadsToFile = true;  // the name, looked at after the open, leads to the opened file
};

// In one's own folder any file is written. In a folder of another user,
// whose links could lead anywhere, only a file of that user's, or one of
// the running user's that has no other name and was not reached through
// a symbolic link of anyone else (one that this user created there, as a
// rule); a symbolic link on the way must be one of the two users'.
bool mayWriteInFolder(const Ownership& ownership);

}  // namespace config
