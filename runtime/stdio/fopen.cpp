// fopen: only the mode's first character counts. "r" opens a descriptor
// stream for reading; "w" makes a whole-file stream that touches the file
// system only at fclose. A null path or "-" stands for the current standard
// input or output and makes no record.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "file.h"

namespace {

// strcmp reads nothing through a pointer in the null page, so such a path
// is simply not "-" and goes on to open or strdup like any other.
bool is_dash(const char* path) { return strcmp(path, "-") == 0; }

FILE* open_for_reading(const char* path) {
  int fd = open(path, O_RDONLY, 0);
  if (fd < 0) return nullptr;
  FILE* stream = static_cast<FILE*>(calloc(1, sizeof(FILE)));
  if (!stream) {
    close(fd);
    return nullptr;
  }
  stream->kind = STREAM_FD;
  stream->fd = fd;
  return stream;
}

FILE* open_for_writing(const char* path) {
  FILE* stream = static_cast<FILE*>(calloc(1, sizeof(FILE)));
  if (!stream) return nullptr;
  stream->kind = STREAM_FILE_WRITE;
  stream->path = strdup(path);
  if (!stream->path) {
    free(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  if (!mode) return nullptr;
  if (!path || is_dash(path)) {
    if (mode[0] == 'r') return stdin;
    if (mode[0] == 'w') return stdout;
    return nullptr;
  }
  if (mode[0] == 'r') return open_for_reading(path);
  if (mode[0] == 'w') return open_for_writing(path);
  return nullptr;
}
