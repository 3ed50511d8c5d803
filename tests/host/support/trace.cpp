/*
 * Turns trace text into TraceCall records. parse_trace cuts the text into lines, has each parsed
 * as JSON and passes the result to to_call, which checks the kind of each field it knows. One bad
 * line fails the whole parse with an exception, so a caller gets no partial trace.
 */
#include "trace.h"

#include <charconv>
#include <stdexcept>

#include "json.h"

namespace host_test {
namespace {

// Appends one byte per pair of digits: "0a1f" adds 0A and 1F. On failure, bytes decoded earlier
// stay in `out`.
bool decode_hex(const std::string& hex, Bytes& out) {
  if (hex.size() % 2 != 0) return false;
  for (const char* p = hex.data(); p != hex.data() + hex.size(); p += 2) {
    uint8_t byte = 0;
    // from_chars stops at the first character that is no hex digit, so "4g" ends one short of p +
    // 2 and is refused.
    if (std::from_chars(p, p + 2, byte, 16).ptr != p + 2) return false;
    out.push_back(byte);
  }
  return true;
}

bool kind_or_null(const Json& v, Json::Kind kind) {
  return v.kind == kind || v.kind == Json::NULL_VALUE;
}

// Fills `call` from one parsed line; false if a field has the wrong kind.
// Fields this reader does not know are left alone.
bool to_call(const Json& line, TraceCall& call) {
  if (line.kind != Json::OBJECT) return false;
  for (const auto& [key, v] : line.fields) {
    if (key == "nr") {
      if (v.kind != Json::NUMBER) return false;
      call.nr = v.number_value;
    } else if (key == "name") {
      if (!kind_or_null(v, Json::STRING)) return false;
      call.name = v.text;  // empty for null
    } else if (key == "args") {
      if (v.kind != Json::ARRAY) return false;
      for (const Json& a : v.items) {
        // A negative number would wrap to a huge unsigned value in the cast below.
        if (a.kind != Json::NUMBER || a.number_value < 0) return false;
        call.args.push_back(static_cast<uint64_t>(a.number_value));
      }
    } else if (key == "path") {
      if (!kind_or_null(v, Json::STRING)) return false;
      if (v.kind == Json::STRING) call.path = v.text;
    } else if (key == "data") {
      if (v.kind != Json::STRING || !decode_hex(v.text, call.data)) return false;
    } else if (key == "ret") {
      if (!kind_or_null(v, Json::NUMBER)) return false;
      // A null leaves ret without a value, which keeps it distinct from a call that returned 0.
      if (v.kind == Json::NUMBER) call.ret = v.number_value;
    } else if (key == "fault") {
      if (v.kind != Json::BOOLEAN) return false;
      call.fault = v.flag;
    }
  }
  return true;
}

}  // namespace

std::vector<TraceCall> parse_trace(std::string_view text) {
  std::vector<TraceCall> calls;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end == npos: substr took all that was left, and this
    // empties the text to end the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    Json json;
    TraceCall call;
    if (!parse_json(line, json) || !to_call(json, call))
      throw std::runtime_error("not a trace record: " + std::string(line));
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<TraceCall> read_trace(const std::filesystem::path& path) {
  return parse_trace(read_file(path));
}

std::vector<TraceCall> calls_named(const std::vector<TraceCall>& trace, const std::string& name) {
  std::vector<TraceCall> out;
  for (const auto& c : trace)
    if (c.name == name) out.push_back(c);
  return out;
}

}  // namespace host_test
