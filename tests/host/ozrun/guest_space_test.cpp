// The KVM engine's address space without a virtual machine: what each page
// allows the program, as the processor reads the page tables (an entry's
// bit 0 present, bit 1 writable, bit 2 user, bit 63 no-execute), where a new
// mapping goes, and what ozrun may move through it.
#include "engine/guest_space.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ozrun::kvm;

constexpr uint64_t PRESENT = 1, WRITABLE = 2, USER = 4, NO_EXECUTE = uint64_t{1} << 63;

uint64_t entry(const GuestSpace& space, uint32_t addr) {
  uint64_t e;
  std::memcpy(&e, space.at(PT_BASE) + (addr / PAGE) * 8, 8);
  return e;
}

TEST(GuestSpace, PagesAllowWhatTheirMappingSays) {
  GuestSpace space;
  ASSERT_TRUE(space.create());
  struct Row {
    uint8_t access;
    uint64_t bits;  // present, writable, user, no-execute as the processor needs them
    bool read, write;
  };
  const Row rows[] = {
      {PAGE_READ | PAGE_EXECUTE, PRESENT | USER, true, false},  // code
      {PAGE_READ, PRESENT | USER | NO_EXECUTE, true, false},    // read-only data
      {PAGE_READ | PAGE_WRITE, PRESENT | USER | WRITABLE | NO_EXECUTE, true, true},  // data
      {PAGE_KERNEL | PAGE_READ | PAGE_WRITE, PRESENT | WRITABLE | NO_EXECUTE, false, false},
      {0, 0, false, false},  // reserved (PROT_NONE): not present
  };
  uint32_t addr = 0x400000;
  for (const Row& row : rows) {
    space.map_zeroed(addr, PAGE, row.access);
    uint64_t e = entry(space, addr);
    EXPECT_EQ(e & (PRESENT | WRITABLE | USER | NO_EXECUTE), row.bits) << std::hex << addr;
    if (e & PRESENT) {
      EXPECT_EQ(e & 0x000ffffffffff000, addr) << "not its own physical page";
    }
    EXPECT_EQ(space.user_may(addr, PAGE, false), row.read) << std::hex << addr;
    EXPECT_EQ(space.user_may(addr, PAGE, true), row.write) << std::hex << addr;
    EXPECT_TRUE(space.any_mapped(addr, PAGE)) << std::hex << addr;
    // Read back as mapped; x86 pages that are present are always readable.
    uint8_t readable = row.access == 0 ? 0 : PAGE_READ;
    EXPECT_EQ(space.access(addr), row.access | readable) << std::hex << addr;
    addr += PAGE;
  }
  // A range is allowed only whole; nothing below the program's top.
  EXPECT_FALSE(space.user_may(0x400000, 3 * PAGE + 1, false)) << "into the kernel page";
  EXPECT_TRUE(space.user_may(0x402000 - 1, 2, false));
  EXPECT_FALSE(space.user_may(0, 1, false)) << "the null page";
  EXPECT_FALSE(space.user_may(USER_TOP - 1, 2, false));
}

TEST(GuestSpace, ProtectAndUnmapChangeOnlyMappedPages) {
  GuestSpace space;
  ASSERT_TRUE(space.create());
  space.map_zeroed(0x500000, 2 * PAGE, PAGE_READ | PAGE_WRITE);
  *space.at(0x500010) = 'x';
  EXPECT_FALSE(space.protect(0x500000, 3 * PAGE, PAGE_READ)) << "the third page is not mapped";
  EXPECT_TRUE(space.user_may(0x500000, 2 * PAGE, true)) << "a refused protect changed a page";
  EXPECT_TRUE(space.protect(0x501000, PAGE, PAGE_READ));
  EXPECT_TRUE(space.user_may(0x500000, PAGE, true));
  EXPECT_FALSE(space.user_may(0x501000, 1, true));
  space.unmap(0x500000, 2 * PAGE);
  EXPECT_FALSE(space.any_mapped(0x500000, 2 * PAGE));
  EXPECT_FALSE(space.user_may(0x500000, 1, false));
  space.map_zeroed(0x500000, PAGE, PAGE_READ);
  EXPECT_EQ(*space.at(0x500010), 0) << "a new mapping kept an old one's bytes";
}

TEST(GuestSpace, FreeRoomIsFoundTopDown) {
  GuestSpace space;
  ASSERT_TRUE(space.create());
  const uint32_t low = 0x600000, high = 0x610000;
  space.map_zeroed(high - PAGE, PAGE, PAGE_READ);           // the top page taken
  space.map_zeroed(high - 4 * PAGE, PAGE, 0);               // a reserved page counts as taken
  space.map_zeroed(low, 2 * PAGE, PAGE_READ | PAGE_WRITE);  // the bottom two taken
  struct Row {
    uint64_t len;
    uint32_t want;
  };
  const Row rows[] = {
      {PAGE, high - 2 * PAGE},      // the highest free page
      {2 * PAGE, high - 3 * PAGE},  // the two below the top
      {3 * PAGE, high - 7 * PAGE},  // below the reserved page
      {14 * PAGE, 0},               // more than any free run
      {10 * PAGE, low + 2 * PAGE},  // just fits above the bottom pages
      {11 * PAGE, 0},               // one page more than that run
  };
  for (const Row& row : rows)
    EXPECT_EQ(space.find_free_below(high, low, row.len), row.want) << row.len / PAGE << " pages";
}

TEST(GuestSpace, ReadablePrefixStopsAtTheFirstPageTheProgramCannotRead) {
  GuestSpace space;
  ASSERT_TRUE(space.create());
  space.map_zeroed(0x700000, 2 * PAGE, PAGE_READ);
  space.map_zeroed(0x702000, PAGE, 0);
  EXPECT_EQ(space.user_readable_prefix(0x700ffc, 100), 100u);
  EXPECT_EQ(space.user_readable_prefix(0x701ffc, 100), 4u);
  EXPECT_EQ(space.user_readable_prefix(0x702000, 100), 0u);
  EXPECT_EQ(space.user_readable_prefix(0x6ffffc, 8), 0u) << "unmapped from the first byte";
}

}  // namespace
