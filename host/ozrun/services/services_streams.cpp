// ozmfs_stream_begin, ozmfs_stream_write and ozmfs_stream_end.
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "memory/program_data.h"
#include "services/services.h"

namespace ozrun {

int32_t Services::stream_begin(const std::string& path) {
  // Checked first: opening a FIFO is seen by its reader.
  if (!streams_.has_room()) return -EMFILE;
  auto stream = std::make_unique<Stream>();
  if (int r = stream->file.begin(*paths_, path, *fds_)) return r;
  return streams_.add(std::move(stream));
}

int32_t Services::stream_write(uint32_t handle, uint32_t buf, uint32_t len, uint32_t limit) {
  Stream* stream = streams_.find(handle);
  if (!stream) return -EBADF;
  int32_t result = stream->failed ? -EIO
                                  : send_program_bytes(memory_, trace_, buf, len, limit,
                                                       [stream](const char* bytes, size_t n) {
                                                         return stream->file.write(bytes, n);
                                                       });
  note_stream_write_result(handle, result);
  return result;
}

// By the services' contract a write answering 0 or less has failed, and the
// stream's file can no longer be complete.
void Services::note_stream_write_result(uint32_t handle, int32_t result) {
  if (Stream* stream = streams_.find(handle); stream && result <= 0) stream->failed = true;
}

int32_t Services::stream_end(uint32_t handle) {
  Stream* stream = streams_.find(handle);
  if (!stream) return -EBADF;
  int32_t result = stream->failed ? -EIO : stream->file.finish();
  streams_.remove(handle);
  return result;
}

}  // namespace ozrun
