// The readable trace: one line per service call, as a person would write
// the call, with its result and the errno name of a failure:
//   open("in.rei", O_RDONLY) = 3
//   read(3, "REI\0\x10\0"..., 65536) = 1234
//   close(-1) = -9 EBADF
// Strings are C-escaped and cut at a chosen number of bytes (paths are
// shown whole); a call a --fault rule picked ends in "(fault rule)".
// Optionally only some services, a time of day before each line, and a
// summary table at the end: calls, errors, total and mean time per service.
// Lines of processes other than the first start with "[pid N] ".
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service_table.h"
#include "tracee.h"

namespace ozrun {

struct TextTraceOptions {
  bool lines = false;                 // a line per call
  bool summary = false;               // the table at the end
  std::optional<std::string> output;  // a file; else standard error
  std::set<uint32_t> only;            // these services; empty: all
  size_t string_limit = 32;           // bytes of data shown
  int timestamps = 0;                 // 1: HH:MM:SS, 2: with microseconds
  bool enabled() const { return lines || summary; }
};

// One call's line while it is built: each process builds its own.
struct TextCall {
  bool shown = false;
  int pid = 0;
  ServiceCall call{};
  ServiceShape shape{};
  std::optional<std::string> path;
  std::string data;         // at most string_limit bytes
  uint64_t data_total = 0;  // bytes moved, all told
  bool has_data = false;
  std::chrono::steady_clock::time_point started;
  std::string started_at;  // the time-of-day prefix
};

// Shared by every process: lines are written whole, one at a time.
class TextTrace {
 public:
  explicit TextTrace(const TextTraceOptions& options) : options_(options) {}
  ~TextTrace();
  TextTrace(const TextTrace&) = delete;
  TextTrace& operator=(const TextTrace&) = delete;

  // Opens the output. On failure returns false with a message.
  bool open(std::string& error);

  // The same steps as the JSON trace's (trace_writer.h), on the caller's
  // record; `pid` is ozrun's number of the calling process.
  void begin(TextCall& c, int pid, const ServiceCall& call, const ServiceShape& shape) const;
  void path(TextCall& c, const std::string* path) const;
  void data(TextCall& c, const void* bytes, size_t len) const;
  void end(TextCall& c, std::optional<int32_t> ret, bool faulted);

  // Writes the summary table, if asked for.
  void finish();

 private:
  struct Totals {
    uint32_t nr;
    uint64_t calls = 0;
    uint64_t errors = 0;
    std::chrono::nanoseconds time{0};
  };

  TextTraceOptions options_;
  FILE* out_ = nullptr;
  bool owns_out_ = false;
  std::mutex mutex_;            // for what follows, and the output
  std::vector<Totals> totals_;  // in order of first call
};

}  // namespace ozrun
