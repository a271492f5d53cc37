#pragma once
// Which programs this machine can run, decided from a file's bytes alone:
// an ELF executable for this machine, or a "#!" script. No file is read
// here; the hand-off reads the bytes asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace control {

enum class ProgramKind : std::uint8_t {
  kRunnable,      // an ELF executable for this machine, or a "#!" script
  kNotAProgram,   // empty, text without "#!", another system's executable, a header cut short
  kOtherEdition,  // ELF, but for another class, byte order or machine
  kTruncated,     // ELF for this machine whose loadable parts lie past the end of the file
};

// The identity the running program's own ELF header gives.
struct MachineIdentity {
  std::uint8_t elfClass = 0;      // EI_CLASS
  std::uint8_t dataEncoding = 0;  // EI_DATA
  std::uint16_t machine = 0;      // e_machine
};
MachineIdentity runningMachine();

// The most of a file's first bytes that classifyHeader looks at: an ELF
// header of the 64-bit class.
inline constexpr std::size_t kProgramHeadBytes = 64;

// Where an ELF file for this machine keeps its program header table.
struct ElfLayout {
  bool elf = false;   // false: not (yet) known to be an ELF file for this machine
  bool wide = false;  // 64-bit class
  bool bigEndian = false;
  std::uint64_t programHeaderOffset = 0;  // e_phoff
  std::uint64_t entrySize = 0;            // e_phentsize
  std::uint64_t entryCount = 0;           // e_phnum
  std::uint64_t programHeaderBytes() const { return entrySize * entryCount; }
};

// Decides the kind from the file's first bytes (up to kProgramHeadBytes);
// for a runnable ELF file `layout`, when given, is filled in.
ProgramKind classifyHeader(std::span<const std::byte> head, const MachineIdentity& machine,
                           ElfLayout* layout);

// Where the program header table lies: its offset and length in bytes.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
// The table of `layout` in a file of `fileSize` bytes; none when it does
// not lie inside the file, or is larger than any this machine would load:
// the file is then cut short.
std::optional<ByteRange> programHeaderTable(const ElfLayout& layout, std::uint64_t fileSize);

// Whether every loadable segment lies inside a file of `fileSize` bytes;
// `programHeaders` holds the bytes at the layout's offset, as many as the
// file has of the table.
bool loadableSegmentsFit(std::span<const std::byte> programHeaders, const ElfLayout& layout,
                         std::uint64_t fileSize);

}  // namespace control
