#pragma once
// Programs this machine can run, and replacing the process with one.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/failure.hpp"
#include "platform/files.hpp"

namespace platform {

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

// Decides the kind from the file's first bytes (up to an ELF header's
// worth); for a runnable ELF file `layout`, when given, is filled in.
ProgramKind classifyHeader(std::span<const std::byte> head, const MachineIdentity& machine,
                           ElfLayout* layout);
// Whether every loadable segment lies inside a file of `fileSize` bytes;
// `programHeaders` holds the bytes at the layout's offset, as many as the
// file has of the table.
bool loadableSegmentsFit(std::span<const std::byte> programHeaders, const ElfLayout& layout,
                         std::uint64_t fileSize);

// Reads the open file's header (and program headers) and decides its kind;
// fails when a read fails.
Outcome<ProgramKind> inspectProgram(int fd);

// execve(path, argv, the current environment). Returns only on failure,
// with errno's value.
int replaceProcess(const char* path, char* const* argv);

}  // namespace platform
