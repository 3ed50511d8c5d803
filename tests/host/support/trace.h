// ozrun's --trace output as records: one JSON object a line, each a service
// call the program made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace host_test {

struct TraceCall {
  int64_t nr = 0;    // the service number
  std::string name;  // empty for a number that is no service
  std::vector<uint64_t> args;
  std::optional<std::string> path;  // for services that take a path
  Bytes data;                       // the bytes the call moved
  std::optional<int64_t> ret;       // none for _exit
  bool fault = false;               // a --fault rule decided the result
};

// The calls of a trace, in order; empty lines are skipped. Throws
// std::runtime_error naming the first line that is not a trace record.
std::vector<TraceCall> parse_trace(std::string_view text);

// The trace in a file; none if the file cannot be read.
std::vector<TraceCall> read_trace(const std::filesystem::path& path);

// The calls with this service name.
std::vector<TraceCall> calls_named(const std::vector<TraceCall>& trace, const std::string& name);

}  // namespace host_test
