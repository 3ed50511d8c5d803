// The readable trace's options, as a strace user types them: what they
// choose, and reading them from ozrun's command line. Short flags bundle
// (-ff, -ttt, -fTy); an option with a value takes it attached (-s64,
// -etrace=open, -ofile) or as the next argument.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ozrun {

// The numbers -e trace= or -e signal= chose. Each -e adds a clause; a
// number is chosen when some clause takes it. A clause written with "!"
// takes every number but its own.
struct NumberFilter {
  struct Clause {
    bool negated = false;
    std::set<uint32_t> numbers;
  };
  std::vector<Clause> clauses;  // none: every number

  bool matches(uint32_t n) const {
    if (clauses.empty()) return true;
    for (const Clause& c : clauses)
      if (c.negated != (c.numbers.count(n) != 0)) return true;
    return false;
  }
};

// The order of the summary's rows (-S).
enum class SummaryOrder { TIME, CALLS, NAME, ERRORS, NOTHING };

struct TextTraceOptions {
  bool lines = false;                 // a line per call
  bool summary = false;               // the table at the end
  std::optional<std::string> output;  // -o FILE; else standard error
  bool per_process_files = false;     // -ff with -o: FILE.N for process N
  NumberFilter services;              // -e trace=
  NumberFilter signals;               // -e signal=
  size_t string_limit = 32;           // -s: bytes of data shown
  int timestamps = 0;                 // 1 -t HH:MM:SS, 2 -tt with microseconds, 3 -ttt epoch
  bool relative_times = false;        // -r: seconds since the previous call began
  bool call_times = false;            // -T: time spent in each call
  bool descriptor_paths = false;      // -y: descriptors with their paths
  int hex_strings = 0;                // -x: non-ASCII strings in hex; -xx: every string
  SummaryOrder order = SummaryOrder::TIME;
  std::optional<std::string> root;  // --root, so that -y shows paths inside it
  bool enabled() const { return lines || summary; }
};

// Reading the options, argument by argument.
struct TraceOptionReader {
  TextTraceOptions options;
  bool summary_only = false;  // -c, which drops the lines the other options ask for
  int follow = 0;             // how many f's: -f, -ff
  bool order_given = false;   // -S
};

enum class TraceOptionVerdict {
  NOT_MINE,  // not a readable-trace option
  TAKEN,     // read, with its value if it takes one (i moved past it)
  REFUSED,   // a trace option with a fault: `error` says what is wrong
};

TraceOptionVerdict read_trace_option(TraceOptionReader& reader, int argc, char** argv, int& i,
                                     std::string& error);

// After the last option: settles what -c, -ff and -S mean together. Empty,
// or what is wrong.
std::string finish_trace_options(TraceOptionReader& reader);

}  // namespace ozrun
