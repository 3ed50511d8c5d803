// fclose: a whole-file stream hands its entire text to writefile in one
// call; the record (and, except for memory streams, its buffer) is released
// whatever the outcome. The standard streams, by the pointers' current
// values, are never closed.
#include <stdlib.h>
#include <unistd.h>

#include "file.h"

namespace {

// Descriptors 0 to 2 are the process's standard ones and stay open.
int close_descriptor_stream(FILE* stream) { return stream->fd >= 3 ? close(stream->fd) : 0; }

int write_whole_file(FILE* stream) {
  if (!stream->path) return -1;
  // A stream never written still creates its file, empty.
  const char* text = stream->buf ? stream->buf : "";
  return writefile(stream->path, text, stream->len) >= 0 ? 0 : -1;
}

}  // namespace

extern "C" int fclose(FILE* stream) {
  if (!stream) return -1;
  if (stream == stdin || stream == stdout || stream == stderr) return 0;
  int result = 0;
  if (stream->kind == STREAM_FD) {
    result = close_descriptor_stream(stream);
  } else if (stream->kind == STREAM_FILE_WRITE) {
    result = write_whole_file(stream);
  }
  // A memory stream's buffer belongs to the caller from its first write on.
  if (stream->kind != STREAM_MEMORY) free(stream->buf);
  free(stream->path);
  free(stream);
  return result;
}
