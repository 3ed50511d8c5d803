// mmap and munmap. The program's engine maps and unmaps its memory; ozrun
// decides where a mapping may go and keeps its map of the program's memory
// (ProgramMemory) in step.
//
// A file mapping is private, and so a copy: ozrun maps anonymous memory and
// fills it from the file through the host descriptor behind the program's
// (the program itself holds no host descriptors). The copy is taken when the
// mapping is made; later changes to the file do not show, and bytes past the
// file's end read as zeros.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "services/services.h"

namespace ozrun {
namespace {

// Linux's numbering of prot and flags.
constexpr uint32_t LINUX_PROT_READ = 0x1;
constexpr uint32_t LINUX_PROT_WRITE = 0x2;
constexpr uint32_t LINUX_PROT_EXEC = 0x4;
constexpr uint32_t LINUX_MAP_PRIVATE = 0x02;
constexpr uint32_t LINUX_MAP_TYPE = 0x0f;  // shared, private or shared-validate
constexpr uint32_t LINUX_MAP_FIXED = 0x10;
constexpr uint32_t LINUX_MAP_ANONYMOUS = 0x20;
constexpr uint32_t LINUX_MAP_FIXED_NOREPLACE = 0x100000;
constexpr uint32_t LINUX_MAP_OPTIONS =
    LINUX_MAP_FIXED | LINUX_MAP_ANONYMOUS | LINUX_MAP_FIXED_NOREPLACE;

uint8_t access_of(uint32_t prot) {
  return (prot & LINUX_PROT_READ ? READ : 0) | (prot & LINUX_PROT_WRITE ? WRITE : 0);
}

bool is_error(int32_t result) { return result < 0 && result >= -4095; }

// A descriptor a private file mapping may copy: 0, or -errno as Linux gives it.
int check_mappable(int host) {
  struct stat st;
  if (fstat(host, &st) != 0) return -errno;
  if (!S_ISREG(st.st_mode)) return -ENODEV;
  int mode = fcntl(host, F_GETFL);
  if (mode < 0) return -errno;
  if ((mode & O_ACCMODE) == O_WRONLY) return -EACCES;
  return 0;
}

}  // namespace

int32_t Services::mmap(uint32_t addr, uint32_t len, uint32_t prot, uint32_t flags, uint32_t fd,
                       uint32_t offset) {
  if (len == 0 || offset % PAGE_BYTES != 0) return -EINVAL;
  if (prot & ~(LINUX_PROT_READ | LINUX_PROT_WRITE | LINUX_PROT_EXEC)) return -EINVAL;
  if ((flags & LINUX_MAP_TYPE) != LINUX_MAP_PRIVATE ||
      (flags & ~(LINUX_MAP_TYPE | LINUX_MAP_OPTIONS)))
    return -EINVAL;
  bool fixed = flags & (LINUX_MAP_FIXED | LINUX_MAP_FIXED_NOREPLACE);
  if (fixed && addr % PAGE_BYTES != 0) return -EINVAL;
  uint64_t size = page_ceil(len);

  bool anonymous = flags & LINUX_MAP_ANONYMOUS;
  int host = -1;
  if (!anonymous) {
    host = fds_->host(fd);
    if (host < 0) return -EBADF;
    if (int r = check_mappable(host)) return r;
  }

  // MAP_FIXED may replace only the program's own mappings; MAP_FIXED_NOREPLACE
  // is refused by the kernel wherever anything lies. A hint that is not free
  // address space in the window is dropped, as Linux drops one it cannot use.
  if (flags & LINUX_MAP_FIXED_NOREPLACE) {
    if (!memory_.in_mapping_window(addr, size)) return -ENOMEM;
  } else if (flags & LINUX_MAP_FIXED) {
    if (!memory_.only_own_mappings(addr, size)) return -ENOMEM;
  } else {
    addr = static_cast<uint32_t>(page_floor(addr));
    if (!memory_.free_for_mapping(addr, size)) addr = 0;
  }

  // A copy of a file is written in before the mapping gets its own prot.
  uint32_t first_prot = anonymous ? prot : prot | LINUX_PROT_WRITE;
  Placement placement = flags & LINUX_MAP_FIXED_NOREPLACE ? Placement::FIXED_NOREPLACE
                        : flags & LINUX_MAP_FIXED         ? Placement::FIXED
                                                          : Placement::ANYWHERE;
  Engine& engine = memory_.engine();
  std::optional<int32_t> placed = engine.map(addr, len, first_prot, placement);
  if (!placed) return -ENOMEM;
  if (is_error(*placed)) return *placed;
  uint32_t at = static_cast<uint32_t>(*placed);

  int32_t failure = 0;
  if (!memory_.in_mapping_window(at, size))
    failure = -ENOMEM;  // Linux found room only outside the window
  else if (!anonymous)
    failure = copy_file_into(at, len, host, offset);
  if (failure == 0 && first_prot != prot) {
    std::optional<int32_t> r = engine.protect(at, len, prot);
    if (!r || *r != 0) failure = r ? *r : -ENOMEM;
  }
  if (failure != 0) {
    engine.unmap(at, len);
    // Whatever the mapping replaced went with it.
    if (memory_.in_mapping_window(at, size)) memory_.note_unmapped(at, size);
    return failure;
  }
  memory_.note_mapped(at, size, access_of(prot));
  return static_cast<int32_t>(at);
}

int32_t Services::copy_file_into(uint32_t at, uint32_t len, int host, uint32_t offset) {
  char* chunk = memory_.chunk();
  for (uint32_t done = 0; done < len;) {
    size_t want = std::min<size_t>(len - done, ProgramMemory::CHUNK);
    ssize_t got = pread(host, chunk, want, off_t{offset} + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    if (got == 0) break;  // the rest stays zero
    if (!memory_.write(at + done, chunk, static_cast<size_t>(got))) return -EFAULT;
    done += static_cast<uint32_t>(got);
  }
  return 0;
}

int32_t Services::munmap(uint32_t addr, uint32_t len) {
  if (len == 0 || addr % PAGE_BYTES != 0) return -EINVAL;
  uint64_t size = page_ceil(len);
  // Only what the program mapped itself, or free address space, may go.
  if (!memory_.only_own_mappings(addr, size)) return -EINVAL;
  std::optional<int32_t> r = memory_.engine().unmap(addr, len);
  if (!r) return -ENOMEM;
  if (*r != 0) return *r;
  memory_.note_unmapped(addr, size);
  return 0;
}

}  // namespace ozrun
