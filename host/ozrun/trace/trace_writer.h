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

#include "engine/tracee.h"
#include "services/service_table.h"
#include "trace/text_trace.h"

namespace ozrun {

// Where the lines of every process go, one whole line at a time.
class TraceSink {
 public:
  TraceSink() = default;
  ~TraceSink();
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // "-" is standard error. On failure returns false with a message.
  bool open(const std::string& where, std::string& error);
  bool enabled() const { return out_ != nullptr; }

  // The readable trace, which sees every call as well.
  void add_text(TextTrace* text) { text_ = text; }
  TextTrace* text() const { return text_; }

  // What the readable trace shows besides calls: the signals that reach a
  // program, and how each process ended.
  bool shows_signals() const { return text_ && text_->shows_signals(); }
  void signal_delivered(int pid, int sig) {
    if (text_) text_->signal_delivered(pid, sig);
  }
  void process_ended(int pid, const ProcessEnd& end) {
    if (text_) text_->process_ended(pid, end);
  }

  // Writes what `spilled` holds (the head of a long line, if any), then
  // `tail`, with no other process's line in between.
  void write_line(FILE* spilled, const std::string& tail);

 private:
  FILE* out_ = nullptr;
  bool owns_out_ = false;
  std::mutex mutex_;
  TextTrace* text_ = nullptr;
};

// One process's lines, built call by call.
class TraceWriter {
 public:
  TraceWriter(TraceSink& sink, int pid) : sink_(sink), pid_(pid) {}
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Whether either trace shows the calls.
  bool enabled() const { return sink_.enabled() || sink_.text(); }

  // What the readable trace may read in the calling process.
  void watch(const TracedProcess& process) { process_ = process; }

  // The calls below build one line; each does nothing when tracing is off.
  // `carried_out` is false for a call a --fault rule answered instead.
  void begin(const ServiceCall& call, const ServiceShape& shape);
  void path(const std::string* path);
  void data(const void* bytes, size_t len);
  void end(std::optional<int32_t> ret, bool faulted, bool carried_out = true);

 private:
  void spill();

  TraceSink& sink_;
  int pid_;
  TextCall text_call_;
  TracedProcess process_;
  std::string line_;
  FILE* spilled_ = nullptr;  // the head of a line too long to keep in memory
  bool data_expected_ = false;
  bool data_open_ = false;
};

}  // namespace ozrun
