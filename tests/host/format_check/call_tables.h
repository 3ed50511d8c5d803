// Calls to the runtime's printf and scanf families, each with what the
// format check must say about it: the grammars of runtime/stdio/vfprintf.cpp,
// vsnprintf.cpp and vsscanf.cpp, worked out by hand.
#pragma once

#include <string>
#include <vector>

namespace format_check_test {

// One diagnostic: `at` is the source text that starts at its column (its
// first occurrence in the call), `message` its text without the group.
struct Expect {
  std::string at;
  std::string message;
};

struct CallRow {
  std::string call;
  std::vector<Expect> expect;  // empty: the call must pass in silence
};

extern const std::vector<CallRow> STREAM_PRINTF_CALLS;
extern const std::vector<CallRow> BUFFER_PRINTF_CALLS;
extern const std::vector<CallRow> SCAN_CALLS;

// A C source (C++ too) with one row's call per line, from CALLS_FIRST_LINE
// on, over variables of every type the rows use.
std::string calls_source(const std::vector<CallRow>& rows);
constexpr int CALLS_FIRST_LINE = 12;

}  // namespace format_check_test
