#pragma once
// The 22-byte settings record: troop number (16-bit signed, little-endian),
// then the camp and work paths (10 bytes each, blank-filled, no terminator).
// The fields are fixed views of the one buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace config {

inline constexpr std::size_t kRecordLength = 22;
inline constexpr std::size_t kTroopNumberOffset = 0;
inline constexpr std::size_t kTroopNumberWidth = 2;
inline constexpr std::size_t kCampPathOffset = 2;
inline constexpr std::size_t kWorkPathOffset = 12;
inline constexpr std::size_t kPathWidth = 10;

// The fields are bound back to back; they must fit the record.
static_assert(kTroopNumberWidth + 2 * kPathWidth <= kRecordLength);
static_assert(kCampPathOffset == kTroopNumberOffset + kTroopNumberWidth);
static_assert(kWorkPathOffset == kCampPathOffset + kPathWidth);

class ConfigRecord {
 public:
  std::span<std::byte, kRecordLength> bytes() { return bytes_; }
  std::span<const std::byte, kRecordLength> bytes() const { return bytes_; }

  std::int16_t troopNumber() const;
  // Nearest integer, halfway to even; error 6 outside -32768 to 32767 (the
  // field is then left as it was).
  void setTroopNumber(float value);
  void setCampPath(std::string_view text) { setTextField(campPath(), text); }
  void setWorkPath(std::string_view text) { setTextField(workPath(), text); }

  std::span<std::byte, kPathWidth> campPath() {
    return std::span(bytes_).subspan<kCampPathOffset, kPathWidth>();
  }
  std::span<std::byte, kPathWidth> workPath() {
    return std::span(bytes_).subspan<kWorkPathOffset, kPathWidth>();
  }
  std::span<const std::byte, kPathWidth> campPath() const {
    return std::span(bytes_).subspan<kCampPathOffset, kPathWidth>();
  }
  std::span<const std::byte, kPathWidth> workPath() const {
    return std::span(bytes_).subspan<kWorkPathOffset, kPathWidth>();
  }

  // The first min(length, 10) bytes of the text, the rest blanks.
  static void setTextField(std::span<std::byte, kPathWidth> field, std::string_view text);

 private:
  std::array<std::byte, kRecordLength> bytes_{};
};

}  // namespace config
