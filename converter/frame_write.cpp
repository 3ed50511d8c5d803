// Writing a VFR1 frame through the streaming-write services. The header and
// the pixel words are two separate write sequences (no request spans both),
// each repeated until every byte has been accepted; a write that accepts
// nothing ends the stream at once and fails.
#include "frame_write.h"

#include <unistd.h>

namespace {

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, v);
  put_u16(p + 2, v >> 16);
}

// Offers data[0, size) until all of it is accepted. On a result of 0 or less
// the stream is ended (its result no longer matters) and the write fails.
bool write_all(int handle, const uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    int accepted = ozmfs_stream_write(handle, data + done, size - done);
    if (accepted <= 0) {
      ozmfs_stream_end(handle);
      return false;
    }
    done += static_cast<uint32_t>(accepted);
  }
  return true;
}

}  // namespace

extern "C" int frame_write(const char* path, uint16_t width, uint16_t height, const uint16_t* rgb) {
  if (!path || width == 0 || height == 0) return -1;
  uint64_t data_size = uint64_t{width} * height * 2;
  if (data_size > 0xFFFFFFFFu) return -1;  // more than the header's 32-bit size can say

  FrameHeader h{FRAME_MAGIC, width, height, FRAME_FORMAT_RGB565, static_cast<uint32_t>(data_size)};
  uint8_t bytes[FRAME_HEADER_SIZE];
  put_u32(bytes + 0, h.magic);
  put_u16(bytes + 4, h.width);
  put_u16(bytes + 6, h.height);
  put_u32(bytes + 8, h.format);
  put_u32(bytes + 12, h.data_size);

  int handle = ozmfs_stream_begin(path);
  if (handle < 0) return -1;
  if (!write_all(handle, bytes, FRAME_HEADER_SIZE)) return -1;
  if (!write_all(handle, reinterpret_cast<const uint8_t*>(rgb), h.data_size)) return -1;
  return ozmfs_stream_end(handle) == 0 ? 0 : -1;
}
