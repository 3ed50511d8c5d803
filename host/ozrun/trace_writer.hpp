// --trace: one JSON object per line for every service call, in call order:
//   {"nr":1,"name":"write","args":[1,134537216,6],"data":"68690a","ret":3}
// Fields, in this order: nr; name (null for a number with no service); args
// (the registers the service takes, unsigned); path (services that take a
// path; null if it could not be read); data (read, write, writefile and
// ozmfs_stream_write: lowercase hex of the bytes actually moved); ret (the
// signed result, null for _exit); fault (true, only on calls a --fault rule
// picked).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "service_table.hpp"
#include "text_trace.hpp"
#include "tracee.hpp"

namespace ozrun {

class TraceWriter {
 public:
  TraceWriter() = default;
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // "-" is standard error. On failure returns false with a message.
  bool open(const std::string& where, std::string& error);
  // The readable trace, which sees every step below as well.
  void add_text(TextTrace* text) { text_ = text; }
  bool enabled() const { return out_ != nullptr || text_ != nullptr; }

  // The calls below build one line; each does nothing when tracing is off.
  void begin(const ServiceCall& call, const ServiceShape& shape);
  void path(const std::string* path);
  void data(const void* bytes, size_t len);
  void end(std::optional<int32_t> ret, bool faulted);

 private:
  void spill_if_large();

  FILE* out_ = nullptr;
  bool owns_out_ = false;
  TextTrace* text_ = nullptr;
  std::string line_;
  bool data_expected_ = false;
  bool data_open_ = false;
};

}  // namespace ozrun
