// Moving a range of the program's memory to a host sink in bounded chunks,
// shared by write, writefile and ozmfs_stream_write.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "memory/program_memory.h"
#include "trace/trace_fan_out.h"

namespace ozrun {

// The most a single call moves, as for a Linux read or write.
constexpr uint32_t MAX_TRANSFER = 0x7fffffff;

// Sends up to `limit` bytes of [addr, addr+len) to `sink`, a callable
// (const char*, size_t) -> ssize_t count or -errno. The whole requested
// range must be readable first, so that a bad length moves nothing.
// Returns the count moved, or -errno when nothing was.
template <typename Sink>
int32_t send_program_bytes(ProgramMemory& memory, TraceWriter& trace, uint32_t addr, uint32_t len,
                           uint32_t limit, Sink&& sink) {
  if (!fits_address_space(addr, len)) return -EFAULT;
  uint32_t wanted = std::min(len, MAX_TRANSFER);
  if (wanted == 0) return 0;
  if (!memory.readable(addr, wanted)) return -EFAULT;
  uint32_t total = std::min(wanted, limit);
  char* chunk = memory.chunk();
  uint32_t done = 0;
  while (done < total) {
    size_t part = std::min<size_t>(total - done, ProgramMemory::CHUNK);
    if (!memory.read(addr + done, chunk, part)) return done ? static_cast<int32_t>(done) : -EFAULT;
    ssize_t sent = sink(chunk, part);
    if (sent < 0) return done ? static_cast<int32_t>(done) : static_cast<int32_t>(sent);
    trace.data(chunk, static_cast<size_t>(sent));
    done += static_cast<uint32_t>(sent);
    if (static_cast<size_t>(sent) < part) break;
  }
  return static_cast<int32_t>(done);
}

}  // namespace ozrun
