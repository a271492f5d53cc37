/*
 * Judges a program file from bytes its caller supplies. classifyHeader compares the header with
 * the identity runningMachine takes from this process's own image and, for a matching ELF file,
 * fills in an ElfLayout. From that layout programHeaderTable gives the range to fetch, and
 * loadableSegmentsFit checks the fetched entries against the file size. The order matters: the
 * later two rely on the entry size classifyHeader has checked, and its kRunnable alone does not
 * yet say that the segments are there.
 */
#include "control/program_kind.hpp"

#include <elf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

extern "C" {
// The running program's own ELF header, provided by the linker.
extern const char __ehdr_start[];  // NOLINT(bugprone-reserved-identifier)
}

namespace control {
namespace {

// The header states the size as a plain number, without needing elf.h; this ties it to the real
// structure.
static_assert(kProgramHeadBytes == sizeof(Elf64_Ehdr));

// A program header table beyond this is not something this machine would
// load either; it keeps a crafted header from costing much memory.
constexpr std::uint64_t kMaxProgramHeaderBytes = 1 << 20;

// The caller must make sure that offset + sizeof(T) lies within `bytes`; nothing is checked here.
// Copying bytewise allows any alignment.
template <typename T>
T readField(std::span<const std::byte> bytes, std::size_t offset, bool bigEndian) {
  T value{};
  std::array<unsigned char, sizeof(T)> raw{};
  std::memcpy(raw.data(), bytes.data() + offset, sizeof(T));
  // Reversed only when file and host differ: big-endian bytes 01 02 become 02 01 on a
  // little-endian host and read as 0x0102.
  if (bigEndian != (std::endian::native == std::endian::big)) std::reverse(raw.begin(), raw.end());
  std::memcpy(&value, raw.data(), sizeof(T));
  return value;
}

}  // namespace

MachineIdentity runningMachine() {
  const auto* header = reinterpret_cast<const unsigned char*>(__ehdr_start);
  MachineIdentity identity;
  identity.elfClass = header[EI_CLASS];
  identity.dataEncoding = header[EI_DATA];
  // e_machine sits at the same offset in both classes, in native order.
  std::memcpy(&identity.machine, header + offsetof(Elf64_Ehdr, e_machine), sizeof identity.machine);
  return identity;
}
ProgramKind classifyHeader(std::span<const std::byte> head, const MachineIdentity& machine,
                           ElfLayout* layout) {
  auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  // Tested before the ELF length check, since a script may be shorter than an ELF identification.
  if (head.size() >= 2 && byteAt(0) == '#' && byteAt(1) == '!') return ProgramKind::kRunnable;
  if (head.size() < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) {
    return ProgramKind::kNotAProgram;
  }
  const unsigned char elfClass = byteAt(EI_CLASS);
  const unsigned char data = byteAt(EI_DATA);
  if ((elfClass != ELFCLASS32 && elfClass != ELFCLASS64) ||
      (data != ELFDATA2LSB && data != ELFDATA2MSB)) {
    return ProgramKind::kNotAProgram;
  }
  const std::size_t headerSize = elfClass == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (head.size() < headerSize) return ProgramKind::kNotAProgram;  // header cut short
  const bool big = data == ELFDATA2MSB;
  // The 64-bit offsets serve both classes here: e_type and e_machine directly follow e_ident,
  // before the layouts part.
  const auto type = readField<std::uint16_t>(head, offsetof(Elf64_Ehdr, e_type), big);
  const auto elfMachine = readField<std::uint16_t>(head, offsetof(Elf64_Ehdr, e_machine), big);
  // Comes before the machine comparison, so an object file for another machine is kNotAProgram,
  // not kOtherEdition.
  if (type != ET_EXEC && type != ET_DYN) return ProgramKind::kNotAProgram;
  if (elfClass != machine.elfClass || data != machine.dataEncoding ||
      elfMachine != machine.machine) {
    return ProgramKind::kOtherEdition;
  }
  std::uint64_t offset = 0;
  std::uint64_t entrySize = 0;
  std::uint64_t count = 0;
  if (elfClass == ELFCLASS64) {
    offset = readField<std::uint64_t>(head, offsetof(Elf64_Ehdr, e_phoff), big);
    entrySize = readField<std::uint16_t>(head, offsetof(Elf64_Ehdr, e_phentsize), big);
    count = readField<std::uint16_t>(head, offsetof(Elf64_Ehdr, e_phnum), big);
  } else {
    offset = readField<std::uint32_t>(head, offsetof(Elf32_Ehdr, e_phoff), big);
    entrySize = readField<std::uint16_t>(head, offsetof(Elf32_Ehdr, e_phentsize), big);
    count = readField<std::uint16_t>(head, offsetof(Elf32_Ehdr, e_phnum), big);
  }
  // Entries smaller than the format's own are not a program header table.
  const std::size_t wantedEntry = elfClass == ELFCLASS64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (count > 0 && entrySize < wantedEntry) return ProgramKind::kNotAProgram;
  // The only place `layout` is written; a script or a rejected file leaves it as the caller had
  // it.
  if (layout) *layout = {true, elfClass == ELFCLASS64, big, offset, entrySize, count};
  return ProgramKind::kRunnable;
}

bool loadableSegmentsFit(std::span<const std::byte> programHeaders, const ElfLayout& layout,
                         std::uint64_t fileSize) {
  const bool big = layout.bigEndian;
  const std::size_t entrySize = layout.wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (programHeaders.size() < layout.programHeaderBytes()) return false;
  for (std::uint64_t i = 0; i < layout.entryCount; ++i) {
    // Steps by the file's entry size, which may exceed the structure's, but reads only the part
    // the format defines.
    auto entry = programHeaders.subspan(static_cast<std::size_t>(i * layout.entrySize), entrySize);
    const auto type = readField<std::uint32_t>(entry, 0, big);
    if (type != PT_LOAD) continue;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (layout.wide) {
      offset = readField<std::uint64_t>(entry, offsetof(Elf64_Phdr, p_offset), big);
      size = readField<std::uint64_t>(entry, offsetof(Elf64_Phdr, p_filesz), big);
    } else {
      offset = readField<std::uint32_t>(entry, offsetof(Elf32_Phdr, p_offset), big);
      size = readField<std::uint32_t>(entry, offsetof(Elf32_Phdr, p_filesz), big);
    }
    // Subtracting avoids an overflowing offset + size. With a 4500-byte file, offset 4096 leaves
    // 404 bytes, so a size of 512 fails.
    if (offset > fileSize || size > fileSize - offset) return false;
  }
  return true;
}

std::optional<ByteRange> programHeaderTable(const ElfLayout& layout, std::uint64_t fileSize) {
  // Both factors come from 16-bit fields, so the 64-bit product cannot overflow.
  const std::uint64_t tableBytes = layout.programHeaderBytes();
  if (tableBytes > kMaxProgramHeaderBytes || layout.programHeaderOffset > fileSize ||
      tableBytes > fileSize - layout.programHeaderOffset) {
    return std::nullopt;
  }
  return ByteRange{layout.programHeaderOffset, tableBytes};
}

}  // namespace control
