/*
 * Gathers a call in a TextCall owned by the caller, then writes the finished line and adds to the
 * totals that all processes share. After open, a call goes through begin, then path and data where
 * they apply, then end; begin decides whether the call is shown, and the later steps do nothing
 * when it is not. The mutex covers the outputs, the totals and the last start time, while lines
 * are formatted before it is taken. finish prints the totals that end collected.
 */
#include "trace/text_trace.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "services/service_arguments.h"
#include "trace/call_format.h"

namespace ozrun {
namespace {

using Clock = std::chrono::steady_clock;

// Precision 1 gives the local time to the second, 2 adds microseconds, and 3 or more gives seconds
// since the epoch with microseconds.
std::string wall_clock(int precision) {
  timeval now;
  gettimeofday(&now, nullptr);
  char text[32];
  if (precision >= 3) {
    std::snprintf(text, sizeof text, "%lld.%06ld ", static_cast<long long>(now.tv_sec),
                  static_cast<long>(now.tv_usec));
    return text;
  }
  tm local;
  localtime_r(&now.tv_sec, &local);
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  std::string s = text;
  if (precision == 2) {
    std::snprintf(text, sizeof text, ".%06ld", static_cast<long>(now.tv_usec));
    s += text;
  }
  return s + ' ';
}

// Seconds with six decimals, as the time stamps and -T show them.
std::string seconds_text(Clock::duration d, const char* format) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  // Times are taken before the mutex is locked, so another process may already have stored a later
  // start; the negative difference is shown as zero.
  if (us < 0) us = 0;
  char text[48];
  // The format must take a long long and then a long: 1500000 microseconds are passed as 1 and
  // 500000 and read 1.500000.
  std::snprintf(text, sizeof text, format, static_cast<long long>(us / 1000000),
                static_cast<long>(us % 1000000));
  return text;
}

std::string service_name(uint32_t nr) {
  ServiceShape shape = service_shape(nr);
  return shape.name ? shape.name : "service_" + std::to_string(nr);
}

}  // namespace

std::string signal_name(int sig) {
  // glibc returns the name without "SIG", or null for a number it does not know.
  const char* abbrev = sigabbrev_np(sig);
  return std::string("SIG") + (abbrev ? abbrev : std::to_string(sig));
}

TextTrace::~TextTrace() {
  // An entry is null when that process's file could not be opened.
  for (auto& [pid, file] : files_)
    if (file) std::fclose(file);
  if (out_ && owns_out_)
    std::fclose(out_);
  else if (out_)
    std::fflush(out_);
}

bool TextTrace::open(std::string& error) {
  if (options_.root) {
    char resolved[PATH_MAX];
    // The links in /proc hold resolved paths, so the root must be resolved too or no prefix would
    // match. If that fails, root_ stays empty and paths are shown as the host names them. The
    // option is overwritten as well because format_call takes the root from there.
    if (realpath(options_.root->c_str(), resolved)) root_ = resolved;
    options_.root = root_;
  }
  if (!options_.output) {
    out_ = stderr;
    return true;
  }
  // With a file per process, FILE itself holds only the summary.
  if (options_.per_process_files && !options_.summary) return true;
  // The "e" opens the file close-on-exec, so programs started later do not inherit it.
  out_ = std::fopen(options_.output->c_str(), "we");
  if (!out_) {
    error = "-o " + *options_.output + ": " + std::strerror(errno);
    return false;
  }
  owns_out_ = true;
  return true;
}

std::string TextTrace::line_prefix(Clock::time_point now) {
  std::string s;
  if (options_.timestamps) s = wall_clock(options_.timestamps);
  if (options_.relative_times) {
    // Takes mutex_, which is not recursive, so callers must build the prefix before they lock it
    // themselves.
    std::lock_guard<std::mutex> hold(mutex_);
    Clock::duration since = last_start_ ? now - *last_start_ : Clock::duration::zero();
    last_start_ = now;
    s += seconds_text(since, "%6lld.%06ld ");
  }
  return s;
}

std::string TextTrace::pid_prefix(int pid) const {
  if (options_.per_process_files || pid == 1) return {};
  return "[pid " + std::to_string(pid) + "] ";
}

void TextTrace::write_line(int pid, const std::string& line) {
  FILE* out = out_;
  if (options_.per_process_files) {
    auto found = files_.find(pid);
    if (found == files_.end()) {
      std::string name = *options_.output + "." + std::to_string(pid);
      FILE* file = std::fopen(name.c_str(), "we");
      if (!file)
        std::fprintf(stderr, "ozrun: -o %s: %s; process %d is not traced\n", name.c_str(),
                     std::strerror(errno), pid);
      // A failed open is stored as null, so the message appears once and later lines of that
      // process are dropped without another try.
      found = files_.emplace(pid, file).first;
    }
    out = found->second;
  }
  if (!out) return;
  std::fwrite(line.data(), 1, line.size(), out);
  // Flushed after each line, so the trace is complete up to this point even if ozrun ends
  // abruptly.
  std::fflush(out);
}

void TextTrace::begin(TextCall& c, int pid, const ServiceCall& call, const ServiceShape& shape,
                      const TracedProcess& process) {
  // Set even for a call that is filtered out, because the record is reused and path, data and end
  // go by this value.
  c.shown = options_.services.matches(call.nr);
  if (!c.shown) return;
  c.pid = pid;
  c.call = call;
  c.shape = shape;
  c.process = process;
  c.path.reset();
  c.data.clear();
  c.data_total = 0;
  c.has_data = false;
  const ServiceArguments& shown = service_arguments(call.nr);
  for (unsigned i = 0; i < MAX_SERVICE_ARGS; ++i) {
    c.descriptor_paths[i].clear();
    // Looked up before the call runs, since a call such as close would leave nothing to look up
    // afterwards. Without lines the lookups are skipped.
    if (options_.lines && options_.descriptor_paths && process.fds &&
        shown.args[i] == ArgKind::DESCRIPTOR)
      c.descriptor_paths[i] = descriptor_path(*process.fds, call.args[i], root_);
  }
  // Started after the descriptor lookups, so their cost does not count as time spent in the call.
  c.started = Clock::now();
  c.prefix = options_.lines ? line_prefix(c.started) : std::string();
}

void TextTrace::path(TextCall& c, const std::string* path) const {
  if (c.shown && path) c.path = *path;
}

void TextTrace::data(TextCall& c, const void* bytes, size_t len) const {
  if (!c.shown) return;
  c.has_data = true;
  // Data may come in pieces. With a limit of 32, two pieces of 20 bytes keep 20 and then 12, while
  // data_total reaches 40, which makes the formatter add "...".
  size_t room = options_.string_limit > c.data.size() ? options_.string_limit - c.data.size() : 0;
  c.data.append(static_cast<const char*>(bytes), std::min(room, len));
  c.data_total += len;
}

void TextTrace::end(TextCall& c, std::optional<int32_t> ret, bool faulted, bool carried_out) {
  if (!c.shown) return;
  // Measured before the line is formatted, so formatting and waiting for the mutex are not charged
  // to the call.
  auto spent = Clock::now() - c.started;
  std::string line;
  if (options_.lines) {
    line = pid_prefix(c.pid) + c.prefix + format_call(c, options_, ret, carried_out);
    if (faulted) line += " (fault rule)";
    if (options_.call_times && ret) line += seconds_text(spent, " <%lld.%06ld>");
    line += '\n';
  }
  std::lock_guard<std::mutex> hold(mutex_);
  if (options_.summary) {
    Totals* t = nullptr;
    for (Totals& each : totals_)
      if (each.nr == c.call.nr) t = &each;
    // The pointer is used only under this lock and before the next emplace_back, which may move
    // the elements.
    if (!t) t = &totals_.emplace_back(Totals{c.call.nr});
    ++t->calls;
    // A call without a result counts as a call but not as an error.
    if (ret && is_failure(service_arguments(c.call.nr).result, *ret)) ++t->errors;
    t->time += std::chrono::duration_cast<std::chrono::nanoseconds>(spent);
  }
  if (!line.empty()) write_line(c.pid, line);
}

void TextTrace::signal_delivered(int pid, int sig) {
  if (!options_.lines || !options_.signals.matches(static_cast<uint32_t>(sig))) return;
  // The line is complete before the lock below, because line_prefix locks the same mutex.
  std::string line =
      pid_prefix(pid) + line_prefix(Clock::now()) + "--- " + signal_name(sig) + " ---\n";
  std::lock_guard<std::mutex> hold(mutex_);
  write_line(pid, line);
}

void TextTrace::process_ended(int pid, const ProcessEnd& end) {
  if (!options_.lines) return;
  std::string line = pid_prefix(pid) + line_prefix(Clock::now()) + "+++ ";
  if (end.signal)
    line += "killed by " + signal_name(end.signal) + (end.core_dumped ? " (core dumped)" : "");
  else
    line += "exited with " + std::to_string(end.exit_status);
  line += " +++\n";
  std::lock_guard<std::mutex> hold(mutex_);
  write_line(pid, line);
}

void TextTrace::finish() {
  if (!options_.summary || !out_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  // Sorting a copy leaves totals_ in order of first call. The sort is stable, so rows that tie
  // keep that order.
  std::vector<Totals> rows = totals_;
  auto by = [&](auto key) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Totals& a, const Totals& b) { return key(a, b); });
  };
  switch (options_.order) {
    case SummaryOrder::TIME:
      by([](const Totals& a, const Totals& b) { return a.time > b.time; });
      break;
    case SummaryOrder::CALLS:
      by([](const Totals& a, const Totals& b) { return a.calls > b.calls; });
      break;
    case SummaryOrder::ERRORS:
      by([](const Totals& a, const Totals& b) { return a.errors > b.errors; });
      break;
    case SummaryOrder::NAME:
      by([](const Totals& a, const Totals& b) { return service_name(a.nr) < service_name(b.nr); });
      break;
    case SummaryOrder::NOTHING: break;
  }
  uint64_t calls = 0, errors = 0;
  std::chrono::nanoseconds time{0};
  for (const Totals& t : rows) {
    calls += t.calls;
    errors += t.errors;
    time += t.time;
  }
  static const char DASHES[] =
      "------ ----------- ----------- --------- --------- ----------------\n";
  std::fprintf(out_, "%6.6s %11.11s %11.11s %9.9s %9.9s %s\n", "% time", "seconds", "usecs/call",
               "calls", "errors", "service");
  std::fputs(DASHES, out_);
  auto row = [&](const char* share, std::chrono::nanoseconds t, uint64_t n, uint64_t failed,
                 const std::string& name) {
    // Time is held in nanoseconds: 3500000 over 2 calls prints 0.003500 seconds and 1750
    // microseconds per call, rounded down. The precision of 0 leaves the errors column blank when
    // there are none.
    std::fprintf(out_, "%6s %11.6f %11" PRIu64 " %9" PRIu64 " %9.0" PRIu64 " %s\n", share,
                 t.count() / 1e9, n ? static_cast<uint64_t>(t.count() / 1000) / n : 0, n, failed,
                 name.c_str());
  };
  for (const Totals& t : rows) {
    char share[16];
    // With no time recorded at all the share is 0.00, as the division would not give a number.
    std::snprintf(share, sizeof share, "%6.2f",
                  time.count() ? 100.0 * t.time.count() / time.count() : 0.0);
    row(share, t.time, t.calls, t.errors, service_name(t.nr));
  }
  std::fputs(DASHES, out_);
  row("100.00", time, calls, errors, "total");
  std::fflush(out_);
}

}  // namespace ozrun
