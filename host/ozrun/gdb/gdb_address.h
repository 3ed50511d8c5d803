// The value of --gdb: where the gdb server listens, or "-" for gdb's pipe
// form (`target remote | ozrun --gdb - PROGRAM`), which speaks the protocol
// on ozrun's standard input and output.
//
// [HOST:]PORT: PORT a decimal number up to 65535 (0: a free one); HOST a
// numeric IPv4 or IPv6 address ("[::1]" with brackets), or "localhost";
// no HOST, or an empty one (":PORT"), means the loopback address 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ozrun {

struct GdbAddress {
  bool over_pipe = false;  // "-": ozrun's standard input and output
  std::string host;        // numeric
  uint16_t port = 0;
};

// Whether `value` can only be meant as a --gdb value, so that "--gdb VALUE"
// never takes a program's path for one.
bool looks_like_gdb_address(std::string_view value);

// Parses a --gdb value: true, or false with `error` saying what is wrong
// with it.
bool parse_gdb_address(std::string_view value, GdbAddress& out, std::string& error);

}  // namespace ozrun
