// The layout of built ozmos executables: a static i386 ELF linked at
// 0x400000 with three page-aligned loadable segments (code, entered at its
// first byte and holding no header; read-only data ending in the package
// record; data holding the heap arena), the exact bytes of the package
// metadata record, and a file that binutils and gdb read without complaint.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/elf_image.h"
#include "support/ozmos_executable.h"

namespace {

// One executable under test; package is both the name expected in its metadata record and the
// suffix of its test names.
struct Program {
  const char* path;
  const char* package;
};

// GoogleTest finds this by argument-dependent lookup and prints the package name instead of the
// raw bytes of the struct.
void PrintTo(const Program& p, std::ostream* os) { *os << p.package; }

// Eight fixed bytes, the package name with its terminating zero, then '3' and two zeros. For
// "pelvane" that makes 8 + 7 + 1 + 3 = 19 bytes.
std::vector<uint8_t> expected_record(const std::string& package) {
  std::vector<uint8_t> r = {'E', 'P', 'K', 'G', 1, 0, 0, 0};
  r.insert(r.end(), package.begin(), package.end());
  r.push_back(0);
  r.insert(r.end(), {'3', 0, 0});
  return r;
}

// Measures against the size in memory, not in the file, so zero-initialised sections count too. A
// section may end exactly where the segment ends.
bool contains(const Elf32_Phdr& seg, const Elf32_Shdr& sec) {
  return sec.sh_addr >= seg.p_vaddr && sec.sh_addr + sec.sh_size <= seg.p_vaddr + seg.p_memsz;
}

class Layout : public ::testing::TestWithParam<Program> {};

TEST_P(Layout, IsAStaticI386ExecutableAt0x400000) {
  ElfImage img = read_elf(GetParam().path);
  EXPECT_EQ(img.header.e_ident[EI_DATA], ELFDATA2LSB);
  EXPECT_EQ(img.header.e_machine, EM_386);
  EXPECT_EQ(img.header.e_type, ET_EXEC);
  EXPECT_EQ(img.section(".interp"), nullptr);
  EXPECT_EQ(img.section(".dynamic"), nullptr);
  // Sections and program headers are separate tables, and a loader goes by the program headers, so
  // the absence of dynamic linking is checked in both.
  for (const auto& ph : img.segments) {
    EXPECT_NE(ph.p_type, uint32_t(PT_INTERP));
    EXPECT_NE(ph.p_type, uint32_t(PT_DYNAMIC));
  }
  // Comparing with an empty list makes a failure print the faults themselves.
  EXPECT_EQ(layout_faults(img), std::vector<std::string>{});
}

TEST_P(Layout, ToolsReadItWithoutComplaint) { EXPECT_EQ(tool_complaints(GetParam().path), ""); }

TEST_P(Layout, CodeBeginsWithTheEntryPoint) {
  ElfImage img = read_elf(GetParam().path);
  const ElfSection* text = img.section(".text");
  ASSERT_NE(text, nullptr);
  auto start = img.symbol("_start");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(img.header.e_entry, start->st_value);
  EXPECT_EQ(img.header.e_entry, text->header.sh_addr);
  // No other code section lies before .text in the code segment.
  for (const auto& s : img.sections) {
    if (s.header.sh_flags & SHF_EXECINSTR) {
      EXPECT_GE(s.header.sh_addr, text->header.sh_addr) << s.name;
    }
  }
}

TEST_P(Layout, ReadOnlyDataEndsWithThePackageRecord) {
  ElfImage img = read_elf(GetParam().path);
  const ElfSection* meta = img.section(".ozmos.pkgmeta");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->header.sh_addralign % 4, 0u);
  EXPECT_EQ(meta->header.sh_addr % 4, 0u);
  EXPECT_EQ(meta->header.sh_flags & (SHF_WRITE | SHF_EXECINSTR), 0u);
  // Compares the whole section, so padding after the record would fail as well.
  EXPECT_EQ(img.contents(*meta), expected_record(GetParam().package));
  auto record = img.symbol("g_pkgmeta_0");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->st_value, meta->header.sh_addr);

  const Elf32_Phdr* rodata = nullptr;
  // The flags must equal PF_R exactly, which passes over the executable and writable segments.
  for (const auto& ph : img.segments)
    if (ph.p_type == PT_LOAD && ph.p_flags == PF_R) rodata = &ph;
  ASSERT_NE(rodata, nullptr);
  EXPECT_TRUE(contains(*rodata, meta->header));
  // Equal ends mean that nothing follows the record in its segment.
  EXPECT_EQ(meta->header.sh_addr + meta->header.sh_size, rodata->p_vaddr + rodata->p_memsz);
  // A program without a .rodata section is accepted; if there is one, it has to start before the
  // record.
  if (const ElfSection* ro = img.section(".rodata")) {
    EXPECT_TRUE(contains(*rodata, ro->header));
    EXPECT_LT(ro->header.sh_addr, meta->header.sh_addr);
  }
}

TEST_P(Layout, DataSegmentHoldsTheArenaWithoutFileRoom) {
  ElfImage img = read_elf(GetParam().path);
  const Elf32_Phdr* data = nullptr;
  for (const auto& ph : img.segments)
    if (ph.p_type == PT_LOAD && ph.p_flags == (PF_R | PF_W)) data = &ph;
  ASSERT_NE(data, nullptr);
  auto heap = img.symbol("g_heap");
  ASSERT_TRUE(heap.has_value());
  EXPECT_EQ(heap->st_size, 0x100000u);
  // Memory past p_filesz has no bytes in the file and is zero-filled at load, so the arena must
  // start at or after that point.
  EXPECT_GE(heap->st_value, data->p_vaddr + data->p_filesz);  // zero-initialised
  EXPECT_LE(heap->st_value + heap->st_size, data->p_vaddr + data->p_memsz);
  // Keeps the stored part of the segment below 4096 bytes, while the arena alone takes 0x100000 (1
  // MiB) in memory.
  EXPECT_LT(data->p_filesz, 0x1000u);
  const ElfSection* bss = img.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->header.sh_type, uint32_t(SHT_NOBITS));
  if (const ElfSection* d = img.section(".data")) {
    EXPECT_LT(d->header.sh_addr, bss->header.sh_addr);
  }
}

std::vector<Program> programs() {
  std::vector<Program> p = {{OZMOS_PROBE_PROGRAM, "prog_lifecycle"}};
  // Without a pelvane executable on disk its tests are not created at all, rather than failing.
  if (std::filesystem::exists(OZMOS_PELVANE)) p.push_back({OZMOS_PELVANE, "pelvane"});
  return p;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// each package name has to meet that too.
INSTANTIATE_TEST_SUITE_P(Programs, Layout, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.package); });

}  // namespace
