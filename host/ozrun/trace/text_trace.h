// The readable trace: one line per service call, written as a strace user
// reads a system call, with its arguments decoded and its result:
//   open("in.rei", O_RDONLY) = 3
//   read(3, "REI\0\20\0"..., 64) = 42
//   pipe([4, 5]) = 0
//   close(-1) = -9 EBADF (Bad file descriptor)
// then how each process ended ("+++ exited with 3 +++", "+++ killed by
// SIGSEGV +++") and the signals that reached it ("--- SIGINT ---"). Lines
// of processes other than the first start with "[pid N] ", unless each
// process has a file of its own (-ff). A call a --fault rule picked ends in
// "(fault rule)". The options (trace_options.h) choose the services, the
// signals, the time stamps, string forms and the summary table.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/tracee.h"
#include "services/service_table.h"
#include "trace/trace_options.h"

namespace ozrun {

class DescriptorTable;
class ProgramMemory;

// What the trace may look at in a calling process: its memory, for the
// records and vectors a call names and what a call writes back, and its
// descriptors, for -y. Either may be null: those arguments show as numbers.
struct TracedProcess {
  ProgramMemory* memory = nullptr;
  const DescriptorTable* fds = nullptr;
};

// How a process ended, for its "+++" line.
struct ProcessEnd {
  int exit_status = 0;  // when `signal` is 0
  int signal = 0;       // the signal that ended it
  bool core_dumped = false;
};

// One call's line while it is built: each process builds its own.
struct TextCall {
  bool shown = false;
  int pid = 0;
  ServiceCall call{};
  ServiceShape shape{};
  TracedProcess process;
  std::optional<std::string> path;
  std::string data;         // at most string_limit bytes
  uint64_t data_total = 0;  // bytes moved, all told
  bool has_data = false;
  std::string descriptor_paths[6];  // -y: each descriptor argument's path as the call began
  std::chrono::steady_clock::time_point started;
  std::string prefix;  // the time stamps before the call's name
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

  // The same steps as the JSON trace's (json_trace.h), on the caller's
  // record; `pid` is ozrun's number of the calling process. `carried_out`
  // is false for a call a --fault rule answered instead: it wrote nothing
  // back.
  void begin(TextCall& c, int pid, const ServiceCall& call, const ServiceShape& shape,
             const TracedProcess& process);
  void path(TextCall& c, const std::string* path) const;
  void data(TextCall& c, const void* bytes, size_t len) const;
  void end(TextCall& c, std::optional<int32_t> ret, bool faulted, bool carried_out);

  // Whether signals that reach a program get a line.
  bool shows_signals() const { return options_.lines; }
  void signal_delivered(int pid, int sig);
  void process_ended(int pid, const ProcessEnd& end);

  // Writes the summary table, if asked for.
  void finish();

 private:
  struct Totals {
    uint32_t nr;
    uint64_t calls = 0;
    uint64_t errors = 0;
    std::chrono::nanoseconds time{0};
  };

  // The time stamps that start a line: taken as the call or event began.
  std::string line_prefix(std::chrono::steady_clock::time_point now);
  std::string pid_prefix(int pid) const;
  // Writes a whole line where process `pid`'s lines go; the mutex is held.
  void write_line(int pid, const std::string& line);

  TextTraceOptions options_;
  FILE* out_ = nullptr;
  bool owns_out_ = false;
  std::string root_;            // --root as the host names it, for -y
  std::mutex mutex_;            // for what follows, and the output
  std::map<int, FILE*> files_;  // -ff: each process's own file
  std::optional<std::chrono::steady_clock::time_point> last_start_;  // -r
  std::vector<Totals> totals_;                                       // in order of first call
};

// "SIGSEGV", or "SIG" and the number for a signal with no name.
std::string signal_name(int sig);

}  // namespace ozrun
