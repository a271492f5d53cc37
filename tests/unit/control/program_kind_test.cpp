// Telling a program this machine can run from everything else, by its
// bytes alone.

#include "control/program_kind.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace control {
namespace {

// Builds small ELF images in memory and checks the verdicts the header functions give on them. The
// image builder puts one program header directly behind the file header, and the tests alter
// single fields of such an image to reach each verdict. Where a segment check follows,
// classifyHeader has to run first, because it fills the ElfLayout that the check reads; the table
// test fills a layout by hand instead. File sizes are passed as plain numbers, so no large file
// has to exist.
std::vector<std::byte> toBytes(const std::string& text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Writes `value` at `offset` in `width` bytes, most significant first when
// `big`: the header's byte order, whatever this machine's own.
void put(std::vector<std::byte>& out, std::size_t offset, std::uint64_t value, std::size_t width,
         bool big) {
  for (std::size_t i = 0; i < width; ++i) {
    // Byte i holds the bits from 8 * i up, so 0x0102 in two bytes is stored as 02 01, or as 01 02
    // when big. The caller must have sized the vector to hold offset + width bytes.
    out[big ? offset + width - 1 - i : offset + i] = static_cast<std::byte>(value >> (8 * i));
  }
}

// A 64-bit header for `machine` in the byte order `data`, with one PT_LOAD
// entry right after it.
std::vector<std::byte> elf64(std::uint16_t machine, std::uint16_t type = ET_EXEC,
                             std::uint64_t loadOffset = 0, std::uint64_t loadSize = 0x100,
                             unsigned char data = ELFDATA2LSB) {
  // The vector starts zeroed, so fields not set below, such as e_entry, read as 0.
  std::vector<std::byte> out(sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr));
  std::memcpy(out.data(), ELFMAG, SELFMAG);
  out[EI_CLASS] = std::byte{ELFCLASS64};
  out[EI_DATA] = std::byte{data};
  out[EI_VERSION] = std::byte{EV_CURRENT};
  const bool big = data == ELFDATA2MSB;
  put(out, offsetof(Elf64_Ehdr, e_type), type, 2, big);
  put(out, offsetof(Elf64_Ehdr, e_machine), machine, 2, big);
  put(out, offsetof(Elf64_Ehdr, e_version), EV_CURRENT, 4, big);
  // The table offset must name the place where kLoad writes the entry, and e_phnum must stay 1,
  // since the buffer has room for one entry only.
  put(out, offsetof(Elf64_Ehdr, e_phoff), sizeof(Elf64_Ehdr), 8, big);
  put(out, offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf64_Phdr), 2, big);
  put(out, offsetof(Elf64_Ehdr, e_phnum), 1, 2, big);
  constexpr std::size_t kLoad = sizeof(Elf64_Ehdr);
  put(out, kLoad + offsetof(Elf64_Phdr, p_type), PT_LOAD, 4, big);
  put(out, kLoad + offsetof(Elf64_Phdr, p_offset), loadOffset, 8, big);
  put(out, kLoad + offsetof(Elf64_Phdr, p_filesz), loadSize, 8, big);
  return out;
}

// A fixed identity keeps the expected verdicts the same whatever machine runs the test.
const MachineIdentity kX86_64{ELFCLASS64, ELFDATA2LSB, EM_X86_64};

TEST(ProgramKindTest, HeadersTable) {
  struct Case {
    const char* name;
    std::vector<std::byte> head;
    ProgramKind expected;
  };
  const std::vector<std::byte> bigEndian = elf64(EM_X86_64, ET_EXEC, 0, 0x100, ELFDATA2MSB);
  std::vector<std::byte> cutShort = elf64(EM_X86_64);
  // 40 bytes keep the magic, class and machine but end before e_phentsize at offset 54, so
  // matching identification alone must not make it runnable.
  cutShort.resize(40);
  std::vector<std::byte> smallEntries = elf64(EM_X86_64);
  // The image is little-endian, so this is the low byte: the entry size drops from 56 to 8.
  smallEntries[offsetof(Elf64_Ehdr, e_phentsize)] = std::byte{8};
  std::vector<std::byte> class32 = elf64(EM_X86_64);
  class32[EI_CLASS] = std::byte{ELFCLASS32};
  const Case cases[] = {
      {"empty", {}, ProgramKind::kNotAProgram},
      {"script", toBytes("#!/bin/sh\n"), ProgramKind::kRunnable},
      {"just #!", toBytes("#!"), ProgramKind::kRunnable},
      {"text", toBytes("records\n"), ProgramKind::kNotAProgram},
      {"another system's executable", toBytes("MZ\x90\x00\x03\x00\x00\x00"),
       ProgramKind::kNotAProgram},
      {"ELF for this machine", elf64(EM_X86_64), ProgramKind::kRunnable},
      {"position-independent", elf64(EM_X86_64, ET_DYN), ProgramKind::kRunnable},
      {"relocatable object", elf64(EM_X86_64, ET_REL), ProgramKind::kNotAProgram},
      {"another machine", elf64(EM_AARCH64), ProgramKind::kOtherEdition},
      {"another byte order", bigEndian, ProgramKind::kOtherEdition},
      {"another class", class32, ProgramKind::kOtherEdition},
      {"header cut short", cutShort, ProgramKind::kNotAProgram},
      {"program header entries too small", smallEntries, ProgramKind::kNotAProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyHeader(c.head, kX86_64, nullptr), c.expected);
  }
}

TEST(ProgramKindTest, LoadableSegmentsMustLieInsideTheFile) {
  const auto image = elf64(EM_X86_64, ET_EXEC, 0x40, 0x200);
  ElfLayout layout;
  ASSERT_EQ(classifyHeader(image, kX86_64, &layout), ProgramKind::kRunnable);
  EXPECT_EQ(layout.programHeaderOffset, sizeof(Elf64_Ehdr));
  EXPECT_EQ(layout.programHeaderBytes(), sizeof(Elf64_Phdr));
  const std::span<const std::byte> headers(image.data() + sizeof(Elf64_Ehdr), sizeof(Elf64_Phdr));
  // The segment ends at 0x40 + 0x200 = 0x240, which is exclusive: a file of that size holds it,
  // one byte less does not.
  EXPECT_TRUE(loadableSegmentsFit(headers, layout, 0x240));
  EXPECT_FALSE(loadableSegmentsFit(headers, layout, 0x23F));
  // An offset near the top of the range must not wrap around.
  const auto wrapping = elf64(EM_X86_64, ET_EXEC, ~std::uint64_t{0} - 8, 0x100);
  const std::span<const std::byte> wrappingHeaders(wrapping.data() + sizeof(Elf64_Ehdr),
                                                   sizeof(Elf64_Phdr));
  ElfLayout wrappingLayout;
  // The header still counts as runnable, because segment ranges are judged only by
  // loadableSegmentsFit.
  ASSERT_EQ(classifyHeader(wrapping, kX86_64, &wrappingLayout), ProgramKind::kRunnable);
  // Added in 64 bits, the offset and 0x100 would wrap to 0xF7, which looks well inside a file of
  // 0x1000 bytes.
  EXPECT_FALSE(loadableSegmentsFit(wrappingHeaders, wrappingLayout, 0x1000));
}

TEST(ProgramKindTest, TheProgramHeaderTableMustLieInsideTheFile) {
  ElfLayout layout;
  layout.elf = true;
  layout.wide = true;
  layout.programHeaderOffset = 64;
  layout.entrySize = sizeof(Elf64_Phdr);
  layout.entryCount = 4;
  // 64 + 4 * 56 = 288, the smallest file that holds the whole table.
  const std::uint64_t tableEnd = 64 + 4 * sizeof(Elf64_Phdr);
  EXPECT_EQ(programHeaderTable(layout, tableEnd), (ByteRange{64, 4 * sizeof(Elf64_Phdr)}));
  EXPECT_EQ(programHeaderTable(layout, tableEnd - 1), std::nullopt) << "its last byte missing";
  EXPECT_EQ(programHeaderTable(layout, 32), std::nullopt) << "it starts past the end";

  // An offset near the top of the range must not wrap around.
  ElfLayout wrapping = layout;
  wrapping.programHeaderOffset = ~std::uint64_t{0} - 8;
  EXPECT_EQ(programHeaderTable(wrapping, ~std::uint64_t{0}), std::nullopt);

  // A table this machine would never load is not read, however long the
  // file: 65535 entries of 65535 bytes.
  ElfLayout huge = layout;
  huge.entrySize = 0xFFFF;
  huge.entryCount = 0xFFFF;
  // The table would take 4294836225 bytes and fit in this file of 2^40, so the refusal has to come
  // from a bound on the table itself.
  EXPECT_EQ(programHeaderTable(huge, std::uint64_t{1} << 40), std::nullopt);
  // Without entries there is nothing to read.
  ElfLayout none = layout;
  none.entryCount = 0;
  // An empty table at the very end of the file is a valid range of length 0, distinct from the
  // nullopt of a refusal.
  EXPECT_EQ(programHeaderTable(none, 64), (ByteRange{64, 0}));
}

TEST(ProgramKindTest, TheRunningProgramIsRunnableOnThisMachine) {
  const MachineIdentity self = runningMachine();
  EXPECT_TRUE(self.elfClass == ELFCLASS64 || self.elfClass == ELFCLASS32);
  // The image borrows the machine and byte order of the running program but is always of the
  // 64-bit class, so a 32-bit build must see another edition.
  EXPECT_EQ(
      classifyHeader(elf64(self.machine, ET_EXEC, 0, 0x100, self.dataEncoding), self, nullptr),
      self.elfClass == ELFCLASS64 ? ProgramKind::kRunnable : ProgramKind::kOtherEdition);
}

}  // namespace
}  // namespace control
