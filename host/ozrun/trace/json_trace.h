// --trace: one JSON object per line for every service call, in call order:
//   {"pid":1,"nr":1,"name":"write","args":[1,134537216,6],"data":"68690a","ret":3}
// Fields, in this order: pid (ozrun's number of the calling process, 1 for
// the first program); nr; name (null for a number with no service); args
// (the registers the service takes, unsigned); path (services that take a
// path; null if it could not be read); data (read, write, writefile and
// ozmfs_stream_write: lowercase hex of the bytes actually moved); ret (the
// signed result, null for _exit); fault (true, only on calls a --fault rule
// picked).
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "services/service_table.h"

namespace ozrun {

// The output every process's lines go to, one whole line at a time.
class JsonTrace {
 public:
  JsonTrace() = default;
  ~JsonTrace();
  JsonTrace(const JsonTrace&) = delete;
  JsonTrace& operator=(const JsonTrace&) = delete;

  // "-" is standard error. On failure returns false with a message.
  bool open(const std::string& where, std::string& error);
  bool enabled() const { return out_ != nullptr; }

  // Writes what `spilled` holds (the head of a long line, if any), then
  // `tail`, with no other process's line in between.
  void write_line(FILE* spilled, const std::string& tail);

 private:
  FILE* out_ = nullptr;
  bool owns_out_ = false;
  std::mutex mutex_;
};

// One process's lines, built call by call while the trace is enabled.
class JsonCall {
 public:
  JsonCall(JsonTrace& trace, int pid) : trace_(trace), pid_(pid) {}
  ~JsonCall();
  JsonCall(const JsonCall&) = delete;
  JsonCall& operator=(const JsonCall&) = delete;

  void begin(const ServiceCall& call, const ServiceShape& shape);
  void path(const std::string* path);
  void data(const void* bytes, size_t len);
  void end(std::optional<int32_t> ret, bool faulted);

 private:
  void spill();

  JsonTrace& trace_;
  int pid_;
  std::string line_;
  FILE* spilled_ = nullptr;  // the head of a line too long to keep in memory
  bool data_expected_ = false;
  bool data_open_ = false;
};

}  // namespace ozrun
