/*
 * Keeps the open streams in a vector whose index is the handle. add() takes the lowest empty slot
 * before it grows the table, and remove() empties a slot without shifting the others, so live
 * handles stay good.
 */
#include "files/stream_table.h"

#include <cerrno>

namespace ozrun {

bool StreamTable::has_room() const {
  if (streams_.size() < LIMIT) return true;
  for (const auto& s : streams_)
    if (!s) return true;
  return false;
}

int StreamTable::add(std::unique_ptr<Stream> stream) {
  for (uint32_t h = 0; h < streams_.size(); ++h) {
    if (!streams_[h]) {
      streams_[h] = std::move(stream);
      return static_cast<int>(h);
    }
  }
  // add() owns the stream, so a refused one is destroyed on return.
  if (streams_.size() >= LIMIT) return -EMFILE;
  streams_.push_back(std::move(stream));
  return static_cast<int>(streams_.size() - 1);
}

void StreamTable::remove(uint32_t handle) {
  if (handle < streams_.size()) streams_[handle].reset();
}

}  // namespace ozrun
