/*
 * Turns service calls into readable lines and per-service totals. For each call, begin resets the
 * caller's own TextCall and decides whether it is shown; path and data then fill it, and end
 * formats it. Those steps touch only that record and the options, so they run without the mutex;
 * end takes it just to update the totals and write the finished line. open must have succeeded
 * before a line is written, and finish prints the totals gathered by end.
 */
#include "text_trace.h"

#include <sys/time.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "hex_text.h"

namespace ozrun {
namespace {

// How each argument register is shown: i signed, u unsigned, x address,
// p path, d the bytes moved, f open flags, w lseek whence.
const char* argument_kinds(uint32_t nr) {
  switch (static_cast<ServiceNumber>(nr)) {
    case svc_write: return "idu";
    case svc__exit: return "i";
    case svc_read: return "idu";
    case svc_open: return "pf";  // EDX is not a mode
    case svc_close: return "i";
    case svc_getkey: return "";
    case svc_writefile: return "pdu";
    case svc_usleep: return "u";
    case svc_mkdir: return "p";
    case svc_unlink: return "p";
    case svc_rmdir: return "p";
    case svc_getcwd: return "xu";
    case svc_ozmfs_stream_begin: return "p";
    case svc_ozmfs_stream_write: return "idu";
    case svc_ozmfs_stream_end: return "i";
    case svc_chdir: return "p";
    // The descriptor is signed so that the -1 usual with an anonymous mapping reads as -1, not
    // 4294967295.
    case svc_mmap: return "xuuuiu";
    case svc_munmap: return "xu";
    case svc_lseek: return "iiw";
    case svc_pipe: return "x";
    case svc_mkfifo: return "p";
    case svc_dup: return "i";
    case svc_dup2: return "ii";
    case svc_fd_set_inherit: return "i";
    case svc_fd_set_stdio: return "iii";
    case svc_fd_set_nonblock: return "ii";
    case svc_spawn: return "pxu";
    case svc_waitpid: return "ixu";
    case svc_spawn_ex: return "x";
  }
  // A number the switch does not know shows all six registers as addresses.
  return "xxxxxx";
}

void append_hex(std::string& s, uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%#" PRIx32, v);
  s += v == 0 ? "0" : text;
}

// C string syntax: the usual escapes, \xNN for other bytes outside
// printable ASCII, and \0 unless an octal digit follows.
void append_quoted(std::string& s, const std::string& bytes) {
  s += '"';
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      // continue belongs to the for loop, so a byte escaped here skips the general handling below;
      // break leaves only the switch.
      case '"': s += "\\\""; continue;
      case '\\': s += "\\\\"; continue;
      case '\n': s += "\\n"; continue;
      case '\t': s += "\\t"; continue;
      case '\r': s += "\\r"; continue;
      default: break;
    }
    // \0 takes in octal digits after it: a zero byte before 'A' gives \0A, but before '7' it would
    // read as \07, so that case takes the \x form.
    bool next_is_octal = i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '7';
    if (c == 0 && !next_is_octal) {
      s += "\\0";
    } else if (c < 0x20 || c >= 0x7f) {
      s += "\\x";
      append_hex_byte(s, c);
    } else {
      s += static_cast<char>(c);
    }
  }
  s += '"';
}

void append_open_flags(std::string& s, uint32_t flags) {
  s += flags & OZMOS_O_WRONLY ? "O_WRONLY" : "O_RDONLY";
  if (flags & OZMOS_O_CREAT) s += "|O_CREAT";
  if (flags & OZMOS_O_TRUNC) s += "|O_TRUNC";
  // Bits without a name here are kept as one hex number, so the line hides nothing the program
  // passed.
  uint32_t rest = flags & ~(OZMOS_O_WRONLY | OZMOS_O_CREAT | OZMOS_O_TRUNC);
  if (rest) {
    s += '|';
    append_hex(s, rest);
  }
}

void append_whence(std::string& s, uint32_t whence) {
  static const char* const SEEK_NAMES[] = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
  // The compare is unsigned: a whence of -1 arrives as 4294967295, fails the test and is printed
  // as that number.
  if (whence < 3)
    s += SEEK_NAMES[whence];
  else
    s += std::to_string(whence);
}

// With precision 1 the result is like "09:05:07 ", with 2 like "09:05:07.000042 "; the trailing
// space lets format_call use it directly as a prefix.
std::string time_of_day(int precision) {
  timeval now;
  gettimeofday(&now, nullptr);
  tm local;
  localtime_r(&now.tv_sec, &local);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  std::string s = text;
  if (precision > 1) {
    std::snprintf(text, sizeof text, ".%06ld", static_cast<long>(now.tv_usec));
    s += text;
  }
  return s + ' ';
}

// The call as written, up to its closing parenthesis.
std::string format_call(const TextCall& c) {
  std::string s = c.started_at;
  if (c.pid != 1) s += "[pid " + std::to_string(c.pid) + "] ";
  if (c.shape.name) {
    s += c.shape.name;
  } else {
    s += "service_" + std::to_string(c.call.nr);
  }
  s += '(';
  const char* kinds = argument_kinds(c.call.nr);
  // The letters set how many registers are read; an empty string gives "()".
  for (unsigned i = 0; kinds[i]; ++i) {
    if (i) s += ", ";
    uint32_t v = c.call.args[i];
    switch (kinds[i]) {
      case 'i': s += std::to_string(static_cast<int32_t>(v)); break;
      case 'u': s += std::to_string(v); break;
      case 'p':
        if (c.path)
          append_quoted(s, *c.path);
        else
          append_hex(s, v);
        break;
      case 'd':
        // has_data, not an empty string, decides: data of zero bytes prints "", while data that
        // was never delivered prints its address.
        if (!c.has_data) {
          append_hex(s, v);
          break;
        }
        append_quoted(s, c.data);
        if (c.data_total > c.data.size()) s += "...";
        break;
      case 'f': append_open_flags(s, v); break;
      case 'w': append_whence(s, v); break;
      default: append_hex(s, v); break;
    }
  }
  s += ')';
  return s;
}

}  // namespace

TextTrace::~TextTrace() {
  if (out_ && owns_out_)
    std::fclose(out_);
  else if (out_)
    std::fflush(out_);
}

bool TextTrace::open(std::string& error) {
  if (!options_.output) {
    out_ = stderr;
    return true;
  }
  // "e" opens the file close-on-exec, so a program that ozrun executes does not inherit it.
  out_ = std::fopen(options_.output->c_str(), "we");
  if (!out_) {
    error = "-o " + *options_.output + ": " + std::strerror(errno);
    return false;
  }
  owns_out_ = true;
  return true;
}

void TextTrace::begin(TextCall& c, int pid, const ServiceCall& call,
                      const ServiceShape& shape) const {
  c.shown = options_.only.empty() || options_.only.count(call.nr);
  // The other fields keep their old values here, so path, data and end must each test shown first.
  if (!c.shown) return;
  c.pid = pid;
  c.call = call;
  c.shape = shape;
  c.path.reset();
  c.data.clear();
  c.data_total = 0;
  c.has_data = false;
  c.started_at.clear();
  if (options_.lines && options_.timestamps) c.started_at = time_of_day(options_.timestamps);
  // Read last, so that the work of begin is not counted as the call's time.
  c.started = std::chrono::steady_clock::now();
}

void TextTrace::path(TextCall& c, const std::string* path) const {
  if (c.shown && path) c.path = *path;
}

void TextTrace::data(TextCall& c, const void* bytes, size_t len) const {
  if (!c.shown) return;
  c.has_data = true;
  // Data may come in pieces. With a limit of 32, two pieces of 20 bytes store 20 and then 12,
  // while data_total reaches 40, which makes format_call add "...".
  size_t room = options_.string_limit > c.data.size() ? options_.string_limit - c.data.size() : 0;
  c.data.append(static_cast<const char*>(bytes), std::min(room, len));
  c.data_total += len;
}

void TextTrace::end(TextCall& c, std::optional<int32_t> ret, bool faulted) {
  if (!c.shown) return;
  auto spent = std::chrono::steady_clock::now() - c.started;
  std::string line;
  if (options_.lines) {
    line = format_call(c);
    if (!ret) {
      line += " = ?";
    } else {
      line += " = " + std::to_string(*ret);
      // Only -4095 to -1 are errno values; a lower result, such as a high address, gets no name.
      // The range test also comes before the negation, which would overflow for the smallest
      // int32_t.
      const char* name = *ret < 0 && *ret > -4096 ? strerrorname_np(-*ret) : nullptr;
      if (name) line += std::string(" ") + name;
    }
    if (faulted) line += " (fault rule)";
    line += '\n';
  }
  std::lock_guard<std::mutex> hold(mutex_);
  if (options_.summary) {
    Totals* t = nullptr;
    for (Totals& each : totals_)
      if (each.nr == c.call.nr) t = &each;
    // emplace_back may move the entries, so t is looked up afresh for each call and used only
    // under the lock.
    if (!t) t = &totals_.emplace_back(Totals{c.call.nr});
    ++t->calls;
    if (ret && *ret < 0) ++t->errors;
    t->time += std::chrono::duration_cast<std::chrono::nanoseconds>(spent);
  }
  // Empty when only the summary was asked for.
  if (line.empty()) return;
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void TextTrace::finish() {
  if (!options_.summary || !out_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  std::fprintf(out_, "%-20s %9s %9s %12s %12s\n", "service", "calls", "errors", "seconds",
               "usecs/call");
  uint64_t calls = 0, errors = 0;
  std::chrono::nanoseconds time{0};
  for (const Totals& t : totals_) {
    ServiceShape shape = service_shape(t.nr);
    std::string name = shape.name ? shape.name : "service_" + std::to_string(t.nr);
    // calls is at least 1, since end counts a call as soon as it adds an entry, so the division
    // holds. For 2 calls and 3,000,000 ns the row shows 0.003000 seconds and 1500.0 usecs/call.
    std::fprintf(out_, "%-20s %9" PRIu64 " %9" PRIu64 " %12.6f %12.1f\n", name.c_str(), t.calls,
                 t.errors, t.time.count() / 1e9, t.time.count() / 1e3 / t.calls);
    calls += t.calls;
    errors += t.errors;
    time += t.time;
  }
  std::fprintf(out_, "%-20s %9" PRIu64 " %9" PRIu64 " %12.6f\n", "total", calls, errors,
               time.count() / 1e9);
  std::fflush(out_);
}

}  // namespace ozrun
