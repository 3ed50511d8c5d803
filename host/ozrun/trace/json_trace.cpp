#include "trace/json_trace.h"

#include <cerrno>
#include <cstring>

#include "hex_text.h"

namespace ozrun {
namespace {

// A line longer than this is kept in a temporary file until it is complete,
// so that a huge write costs no huge buffer and lines never interleave.
constexpr size_t SPILL_AT = size_t{1} << 20;

void append_number(std::string& s, long long v) { s += std::to_string(v); }

// JSON string text. Bytes outside printable ASCII become \u00XX escapes of
// their values, so the trace stays ASCII whatever a path holds.
void append_json_string(std::string& s, const std::string& text) {
  s += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      s += "\\u00";
      append_hex_byte(s, c);
    } else {
      s += static_cast<char>(c);
    }
  }
  s += '"';
}

}  // namespace

JsonTrace::~JsonTrace() {
  if (out_ && owns_out_)
    fclose(out_);
  else if (out_)
    fflush(out_);
}

bool JsonTrace::open(const std::string& where, std::string& error) {
  if (where == "-") {
    out_ = stderr;
    return true;
  }
  out_ = fopen(where.c_str(), "we");
  if (!out_) {
    error = "--trace " + where + ": " + std::strerror(errno);
    return false;
  }
  owns_out_ = true;
  return true;
}

void JsonTrace::write_line(FILE* spilled, const std::string& tail) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (spilled) {
    rewind(spilled);
    char block[65536];
    for (size_t n; (n = fread(block, 1, sizeof block, spilled)) > 0;) fwrite(block, 1, n, out_);
  }
  fwrite(tail.data(), 1, tail.size(), out_);
  fflush(out_);
}

JsonCall::~JsonCall() {
  if (spilled_) fclose(spilled_);
}

void JsonCall::begin(const ServiceCall& call, const ServiceShape& shape) {
  line_ = "{\"pid\":";
  append_number(line_, pid_);
  line_ += ",\"nr\":";
  append_number(line_, call.nr);
  line_ += ",\"name\":";
  if (shape.name)
    append_json_string(line_, shape.name);
  else
    line_ += "null";
  line_ += ",\"args\":[";
  for (unsigned i = 0; i < shape.arg_count; ++i) {
    if (i) line_ += ',';
    append_number(line_, call.args[i]);
  }
  line_ += ']';
  data_expected_ = shape.moves_data;
  data_open_ = false;
}

void JsonCall::path(const std::string* path) {
  line_ += ",\"path\":";
  if (path)
    append_json_string(line_, *path);
  else
    line_ += "null";
}

void JsonCall::data(const void* bytes, size_t len) {
  if (!data_open_) {
    line_ += ",\"data\":\"";
    data_open_ = true;
  }
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < len; ++i) {
    append_hex_byte(line_, p[i]);
    if (line_.size() >= SPILL_AT) spill();
  }
}

void JsonCall::spill() {
  if (!spilled_) spilled_ = tmpfile();
  if (!spilled_) return;  // no room for a temporary file: the line stays in memory
  fwrite(line_.data(), 1, line_.size(), spilled_);
  line_.clear();
}

void JsonCall::end(std::optional<int32_t> ret, bool faulted) {
  if (data_expected_ && !data_open_) line_ += ",\"data\":\"";
  if (data_expected_) line_ += '"';
  line_ += ",\"ret\":";
  if (ret)
    append_number(line_, *ret);
  else
    line_ += "null";
  if (faulted) line_ += ",\"fault\":true";
  line_ += "}\n";
  trace_.write_line(spilled_, line_);
  if (spilled_) fclose(spilled_);
  spilled_ = nullptr;
  line_.clear();
}

}  // namespace ozrun
