/*
 * Builds one JSON line per service call in line_, handing each step to the readable trace first if
 * one was added. The steps must come as begin, then path, then data, then end: fields are appended
 * as they arrive, and data leaves its string open, over several calls if need be, until end closes
 * it. A long line is written in pieces, so line_ may hold only its tail when end runs.
 */
#include "trace_writer.hpp"

#include <cerrno>
#include <cstring>

namespace ozrun {
namespace {

// A line longer than this goes out in pieces, so that a huge write costs no
// huge buffer.
constexpr size_t kSpillAt = size_t{1} << 20;

constexpr char kHex[] = "0123456789abcdef";

// The wide type holds both unsigned arguments and signed results exactly: an argument of
// 0xffffffff prints as 4294967295, a result of -1 as -1.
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
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  s += '"';
}

}  // namespace

TraceWriter::~TraceWriter() {
  // Standard error is only flushed, because open() borrowed it and does not own it.
  if (out_ && owns_out_)
    fclose(out_);
  else if (out_)
    fflush(out_);
}

bool TraceWriter::open(const std::string& where, std::string& error) {
  if (where == "-") {
    out_ = stderr;
    return true;
  }
  // In glibc the "e" sets close-on-exec, so a program started later does not inherit the trace
  // file.
  out_ = fopen(where.c_str(), "we");
  if (!out_) {
    error = "--trace " + where + ": " + std::strerror(errno);
    return false;
  }
  owns_out_ = true;
  return true;
}

void TraceWriter::begin(const ServiceCall& call, const ServiceShape& shape) {
  if (text_) text_->begin(call, shape);
  if (!out_) return;
  line_ = "{\"nr\":";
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

void TraceWriter::path(const std::string* path) {
  if (text_) text_->path(path);
  if (!out_) return;
  line_ += ",\"path\":";
  if (path)
    append_json_string(line_, *path);
  else
    line_ += "null";
}

void TraceWriter::data(const void* bytes, size_t len) {
  if (text_) text_->data(bytes, len);
  if (!out_) return;
  if (!data_open_) {
    line_ += ",\"data\":\"";
    data_open_ = true;
  }
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < len; ++i) {
    line_ += kHex[p[i] >> 4];
    line_ += kHex[p[i] & 15];
    // Tested after every byte, which adds two digits, so line_ stays within a character or so of
    // kSpillAt however large len is.
    if (line_.size() >= kSpillAt) spill_if_large();
  }
}

void TraceWriter::spill_if_large() {
  fwrite(line_.data(), 1, line_.size(), out_);
  line_.clear();
}

void TraceWriter::end(std::optional<int32_t> ret, bool faulted) {
  if (text_) text_->end(ret, faulted);
  if (!out_) return;
  // A call that should move data but moved none still gets the field, as "data":"".
  if (data_expected_ && !data_open_) line_ += ",\"data\":\"";
  if (data_expected_) line_ += '"';
  line_ += ",\"ret\":";
  if (ret)
    append_number(line_, *ret);
  else
    line_ += "null";
  if (faulted) line_ += ",\"fault\":true";
  line_ += "}\n";
  fwrite(line_.data(), 1, line_.size(), out_);
  fflush(out_);
  line_.clear();
}

}  // namespace ozrun
