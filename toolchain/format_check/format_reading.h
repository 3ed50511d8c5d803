// What a format asks of its call, read the way one of the runtime's engines
// walks it: the arguments the engine will take, in order, and what the
// engine will do differently from what the text seems to ask. This part
// knows nothing of the compiler; the plugin matches the call against it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace format_check {

// What one argument must be for the engine to read it as the format says.
enum class ArgKind {
  INT32,       // one 32-bit integer word
  INT64,       // a 64-bit integer: two words, the low half first
  POINTER,     // a pointer, read as one word
  TEXT,        // a pointer to text (a null pointer is allowed)
  INT32_DEST,  // where a scan stores a 32-bit integer
  BYTE_DEST,   // where a scan stores one byte
  TEXT_DEST,   // where a scan stores a word and its terminator (null allowed)
};

// Bytes [start, end) of the format: a directive, or the byte a finding is about.
struct Span {
  size_t start;
  size_t end;
};

struct ExpectedArg {
  ArgKind kind;
  Span directive;
  std::string reader;  // who reads it, for messages: "'%5d'", "the '*' width of '%*d'"
};

struct Finding {
  Span where;
  std::string message;
};

struct FormatReading {
  std::vector<ExpectedArg> args;
  std::vector<Finding> findings;
  bool console_packet = false;  // the first three arguments went to the console packet
};

// printf, fprintf, vfprintf. `packet_stream`: the stream is known to be on
// descriptor 1, where a format that begins with "%c" sends a console packet.
FormatReading read_stream_printf(std::string_view format, std::string_view function,
                                 bool packet_stream);
// snprintf, sprintf, vsnprintf, vsprintf.
FormatReading read_buffer_printf(std::string_view format, std::string_view function);
// sscanf, vsscanf, fscanf.
FormatReading read_scan(std::string_view format, std::string_view function);

// Helpers the three readings share.
// The bytes quoted for a message, unprintable ones as \xNN: 'ab%d'.
std::string quoted(std::string_view bytes);
// What an engine lacks when `letter` stands where a conversion letter belongs.
std::string missing_feature(char letter, std::string_view function);
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace format_check
