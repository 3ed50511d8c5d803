// load_file: open read-only, read until end of file into a growing buffer,
// close. Every way out closes the descriptor; the close result is not looked
// at.
#include "load_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr uint32_t FIRST_CAPACITY = 0x10000;
// The buffer fills before the end-of-file read can be seen, so a file of
// exactly 4 MiB already asks for the refused growth past it.
constexpr uint32_t MAX_CAPACITY = 0x400000;

}  // namespace

extern "C" int load_file(const char* path, uint8_t** data, uint32_t* size) {
  int fd = open(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  uint32_t capacity = FIRST_CAPACITY;
  auto* buffer = static_cast<uint8_t*>(malloc(capacity));
  if (!buffer) {
    close(fd);
    return -1;
  }
  uint32_t used = 0;
  for (;;) {
    ssize_t got = read(fd, buffer + used, capacity - used);
    if (got < 0) break;
    if (got == 0) {
      close(fd);
      *data = buffer;
      *size = used;
      return 0;
    }
    used += static_cast<uint32_t>(got);
    if (used < capacity) continue;
    capacity *= 2;
    if (capacity > MAX_CAPACITY) break;
    auto* grown = static_cast<uint8_t*>(realloc(buffer, capacity));
    if (!grown) break;
    buffer = grown;
  }
  free(buffer);
  close(fd);
  return -1;
}
