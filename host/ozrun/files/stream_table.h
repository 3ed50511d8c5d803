// The ozmfs write streams: a handle per stream, each writing an OutputFile.
// A stream whose write ever answered 0 or less (a failure by the services'
// contract, whether real or made by --fault) can no longer complete: its
// end discards the file. Streams still open when ozrun ends are discarded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "files/output_file.h"

namespace ozrun {

struct Stream {
  OutputFile file;
  bool failed = false;
};

class StreamTable {
 public:
  static constexpr uint32_t LIMIT = 64;

  // Whether add() would find a handle.
  bool has_room() const;

  // A new stream's handle, or -EMFILE.
  int add(std::unique_ptr<Stream> stream);

  // The stream behind a handle, or null.
  Stream* find(uint32_t handle) const {
    return handle < streams_.size() ? streams_[handle].get() : nullptr;
  }

  // Forgets the handle; the stream is destroyed (and its file discarded
  // unless it was published).
  void remove(uint32_t handle);

 private:
  std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace ozrun
