#pragma once
// "TALVO.CFG": the record file, opened (or created empty) for reading and
// writing, with one record buffer. Every operation completes or raises its
// error number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "config/record.hpp"
#include "platform/files.hpp"

namespace config {

inline constexpr const char* kConfigFileName = "TALVO.CFG";

class ConfigRecordFile {
 public:
  // Opens the existing file, or creates it empty when it is not there.
  static ConfigRecordFile openConfigFile(const char* name = kConfigFileName);

  ConfigRecordFile(ConfigRecordFile&&) noexcept = default;
  ConfigRecordFile& operator=(ConfigRecordFile&&) noexcept = default;
  // Closing without writing anything; a failure is not reported.
  ~ConfigRecordFile() = default;

  // Record n (from 1) into the buffer; a short file reads as zero bytes.
  void readRecord(std::int32_t n);
  // The buffer as record n, in one positioned write, whole or not at all:
  // a write that fails puts back what the file held there when the record
  // was read.
  void writeRecord(std::int32_t n);
  // Flushes to the medium, then closes; the file is let go either way.
  void closeConfigFile();
  bool isOpen() const { return fd_.isOpen(); }
  int descriptor() const { return fd_.get(); }

  ConfigRecord& record() { return record_; }
  const ConfigRecord& record() const { return record_; }
  std::int16_t troopNumber() const { return record_.troopNumber(); }
  void setCampPath(std::string_view text) { record_.setCampPath(text); }
  void setWorkPath(std::string_view text) { record_.setWorkPath(text); }
  void setTroopNumber(float value) { record_.setTroopNumber(value); }

 private:
  // What the file held at a record's place, as it was read.
  struct Stored {
    std::uint32_t position = 0;
    std::array<std::byte, kRecordLength> bytes{};  // zero past `count`
    std::size_t count = 0;                         // the bytes the file had there
    std::uint64_t fileLength = 0;
  };

  explicit ConfigRecordFile(platform::FileDescriptor fd) : fd_(std::move(fd)) {}
  Stored readStored(std::uint32_t position) const;

  platform::FileDescriptor fd_;
  ConfigRecord record_;
  std::optional<Stored> loaded_;  // the record last read
};

// Byte position of record n, or error 63 (n below 1, or beyond 32 bits).
std::uint32_t recordPosition(std::int32_t n);

}  // namespace config
