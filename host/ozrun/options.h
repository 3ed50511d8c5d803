// ozrun's command line: ozrun [OPTIONS] PROGRAM [ARG...]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gdb/gdb_address.h"
#include "services/fault_rules.h"
#include "trace/trace_options.h"

namespace ozrun {

struct Options {
  std::optional<std::string> trace_path;  // "-" for standard error
  std::optional<std::string> root;
  std::optional<GdbAddress> gdb_address;
  std::optional<std::string> engine;  // ptrace or kvm
  FaultPlan faults;
  TextTraceOptions text_trace;
  bool strict_entry = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> program_argv;  // PROGRAM ARG...
};

// Options, or a usage error message.
struct OptionsParse {
  std::optional<Options> options;
  std::string error;
};

OptionsParse parse_options(int argc, char** argv);

extern const char USAGE_TEXT[];

}  // namespace ozrun
