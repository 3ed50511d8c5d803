// Positioning, for descriptor streams on descriptors 3 and above only: the
// standard descriptors and the buffer kinds have no position to move. pos
// is the stream's own counter; ftell never asks the kernel.
#include <unistd.h>

#include "file.h"

namespace {

bool seekable(const FILE* stream) { return stream && stream->kind == STREAM_FD && stream->fd > 2; }

}  // namespace

extern "C" {

int fseek(FILE* stream, long offset, int whence) {
  if (!seekable(stream)) return -1;
  // A byte pushed back by ungetc stands before the kernel's offset.
  if ((stream->len & PUSHED_BACK) && whence == SEEK_CUR)
    offset = static_cast<long>(static_cast<unsigned long>(offset) - 1);  // wraps, never overflows
  off_t r = lseek(stream->fd, offset, whence);
  if (r < 0) return -1;
  stream->eof = 0;
  stream->pos = r;
  stream->len = 0;  // a pushed-back byte belongs to the old position
  return 0;
}

long ftell(FILE* stream) { return seekable(stream) ? stream->pos : -1; }

// The flags are cleared on every stream, whether or not a seek happened or
// succeeded; a failed seek keeps pos.
void rewind(FILE* stream) {
  if (!stream) return;
  if (seekable(stream)) {
    off_t r = lseek(stream->fd, 0, SEEK_SET);
    if (r >= 0) {
      stream->pos = r;
      stream->len = 0;  // a pushed-back byte belongs to the old position
    }
  }
  stream->err = 0;
  stream->eof = 0;
}

}  // extern "C"
