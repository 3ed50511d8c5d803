/*
 * Reads an ELF file's entry point and loadable segments into an ElfImage. The header's class and
 * entry size are not tested here; check_open_program does that. On failure, image may already hold
 * the entry and some segments.
 */
#include "engine/elf_segments.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ozrun {

bool read_elf_image(int fd, ElfImage& image, std::string& error) {
  Elf32_Ehdr eh;
  struct stat st;
  if (pread(fd, &eh, sizeof eh, 0) != sizeof eh || fstat(fd, &st) != 0) {
    error = "cannot read its ELF header";
    return false;
  }
  std::vector<Elf32_Phdr> headers(eh.e_phnum);
  ssize_t want = static_cast<ssize_t>(headers.size() * sizeof(Elf32_Phdr));
  if (pread(fd, headers.data(), static_cast<size_t>(want), eh.e_phoff) != want) {
    error = "cannot read its program headers";
    return false;
  }
  image.entry = eh.e_entry;
  for (const Elf32_Phdr& ph : headers) {
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    // The sums are made in 64 bits so they cannot wrap: 0xFFFFF000 + 0x1000 is exactly 2^32 and
    // passes, one byte more fails.
    if (ph.p_filesz > ph.p_memsz || uint64_t{ph.p_offset} + ph.p_filesz > uint64_t(st.st_size) ||
        uint64_t{ph.p_vaddr} + ph.p_memsz > (uint64_t{1} << 32)) {
      error = "a loadable segment does not fit its file or the address space";
      return false;
    }
    image.segments.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz,
                              (ph.p_flags & PF_R) != 0, (ph.p_flags & PF_W) != 0,
                              (ph.p_flags & PF_X) != 0});
  }
  return true;
}

}  // namespace ozrun
