// The traces every service call goes to: the JSON trace (--trace) and the
// readable trace (-e, -o, -c and the rest of its options), peers that each
// see every call and neither knows of the other. The kernel record owns the
// fan-out; each process's services write through a TraceWriter of their
// own, which hands every step to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "services/service_table.h"
#include "trace/json_trace.h"
#include "trace/text_trace.h"

namespace ozrun {

struct TraceFanOut {
  JsonTrace json;                 // opened for --trace
  std::optional<TextTrace> text;  // made when any readable-trace option asks for it

  // What the readable trace shows besides calls: the signals that reach a
  // program, and how each process ended.
  bool shows_signals() const { return text && text->shows_signals(); }
  void signal_delivered(int pid, int sig) {
    if (text) text->signal_delivered(pid, sig);
  }
  void process_ended(int pid, const ProcessEnd& end) {
    if (text) text->process_ended(pid, end);
  }
  // The readable trace's summary table, if asked for.
  void finish() {
    if (text) text->finish();
  }
};

// One process's trace: each call's steps go to the readable trace, then to
// the JSON trace, whichever of them is on.
class TraceWriter {
 public:
  TraceWriter(TraceFanOut& traces, int pid) : traces_(traces), pid_(pid), json_(traces.json, pid) {}

  // Whether either trace shows the calls.
  bool enabled() const { return traces_.json.enabled() || traces_.text; }

  // What the readable trace may read in the calling process.
  void watch(const TracedProcess& process) { process_ = process; }

  // The calls below build one call's lines; each does nothing when tracing
  // is off. `carried_out` is false for a call a --fault rule answered
  // instead.
  void begin(const ServiceCall& call, const ServiceShape& shape);
  void path(const std::string* path);
  void data(const void* bytes, size_t len);
  void end(std::optional<int32_t> ret, bool faulted, bool carried_out = true);

 private:
  TraceFanOut& traces_;
  int pid_;
  JsonCall json_;
  TextCall text_call_;
  TracedProcess process_;
};

}  // namespace ozrun
