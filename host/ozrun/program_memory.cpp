/*
 * Copies bytes between ozrun and the traced program, and checks ranges by trying such copies.
 * read() and write() are the base: each makes one system call and succeeds only on a full count.
 * readable() and writable() walk a range through them in chunks, using a buffer apart from
 * chunk(), so a check leaves data held there alone. read_path() makes its own call, since it must
 * accept a short count.
 */
#include "program_memory.hpp"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ozrun {
namespace {

constexpr uint32_t kPage = 4096;

}  // namespace

ProgramMemory::ProgramMemory(pid_t pid) : pid_(pid), chunk_(kChunk) {}

// An empty transfer succeeds whatever the address. A failed call returns -1, which never equals
// len.
bool ProgramMemory::read(uint32_t addr, void* out, size_t len) {
  if (len == 0) return true;
  if (!fits_address_space(addr, len)) return false;
  iovec local{out, len};
  iovec remote{reinterpret_cast<void*>(uintptr_t{addr}), len};
  return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

bool ProgramMemory::write(uint32_t addr, const void* in, size_t len) {
  if (len == 0) return true;
  if (!fits_address_space(addr, len)) return false;
  iovec local{const_cast<void*>(in), len};
  iovec remote{reinterpret_cast<void*>(uintptr_t{addr}), len};
  return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

bool ProgramMemory::readable(uint32_t addr, uint64_t len) {
  if (!fits_address_space(addr, len)) return false;
  probe_.resize(kChunk);
  // For example, 2.5 MiB is probed as 1 MiB, 1 MiB and 0.5 MiB.
  for (uint64_t done = 0; done < len;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(len - done, kChunk));
    if (!read(static_cast<uint32_t>(addr + done), probe_.data(), n)) return false;
    done += n;
  }
  return true;
}

// A range passes only if it can be read as well, since each chunk is read before it is written
// back.
bool ProgramMemory::writable(uint32_t addr, uint64_t len) {
  if (!fits_address_space(addr, len)) return false;
  probe_.resize(kChunk);
  // Writing back the bytes just read changes nothing: the program is stopped
  // and has no other thread and no shared mapping.
  for (uint64_t done = 0; done < len;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(len - done, kChunk));
    uint32_t at = static_cast<uint32_t>(addr + done);
    if (!read(at, probe_.data(), n) || !write(at, probe_.data(), n)) return false;
    done += n;
  }
  return true;
}

int ProgramMemory::read_path(uint32_t addr, std::string& out) {
  // One remote element per page, so that an unmapped page past the NUL
  // costs nothing but the bytes it would have held.
  constexpr size_t kMaxElements = PATH_MAX / kPage + 2;
  char buffer[PATH_MAX];
  iovec local{buffer, sizeof buffer};
  iovec remote[kMaxElements];
  size_t elements = 0;
  // Held in 64 bits so that it can reach 2^32 and end the loop instead of wrapping to 0.
  uint64_t at = addr;
  size_t wanted = 0;
  while (wanted < sizeof buffer && at < (uint64_t{1} << 32)) {
    // From 0x1ff0, with a PATH_MAX of 4096, the first element has 16 bytes and the second 4080.
    size_t to_page_end = kPage - static_cast<size_t>(at % kPage);
    size_t n = std::min(to_page_end, sizeof buffer - wanted);
    remote[elements++] = {reinterpret_cast<void*>(static_cast<uintptr_t>(at)), n};
    wanted += n;
    at += n;
  }
  local.iov_len = wanted;
  ssize_t got = process_vm_readv(pid_, &local, 1, remote, elements, 0);
  if (got <= 0) return -EFAULT;
  const char* nul = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(got)));
  if (nul) {
    out.assign(buffer, static_cast<size_t>(nul - buffer));
    return 0;
  }
  // A full buffer without a NUL means the path is too long; a shorter one means that memory ended
  // first.
  return static_cast<size_t>(got) == sizeof buffer ? -ENAMETOOLONG : -EFAULT;
}

}  // namespace ozrun
