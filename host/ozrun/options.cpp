#include "options.hpp"

#include <string_view>

namespace ozrun {

const char kUsageText[] =
    "Usage: ozrun [OPTIONS] PROGRAM [ARG...]\n"
    "Run a statically linked i386 ozmos executable on this Linux host; ozrun\n"
    "carries out every ozmos service the program calls.\n"
    "\n"
    "Options:\n"
    "  --trace FILE   write one JSON line per service call to FILE ('-': standard error)\n"
    "  --fault RULE   make chosen calls fail or move fewer bytes; repeatable.\n"
    "                 RULE is SERVICE[:when=K|:when=K+][:ret=VALUE|:max=N],\n"
    "                 SERVICE a service name or number\n"
    "  --root DIR     resolve every path the program names inside DIR, as if DIR were /\n"
    "  --gdb [HOST:]PORT\n"
    "                 serve gdb's remote protocol on PORT (HOST: loopback unless\n"
    "                 named; PORT 0 picks a free one, shown on standard error);\n"
    "                 the program waits before its first instruction for gdb\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: the program's own; 128+N if signal N killed it; 125 usage or\n"
    "start failure; 126 not an i386 static executable, or no 32-bit support;\n"
    "127 program not found.\n";

namespace {

// Matches "--name VALUE" and "--name=VALUE"; advances i past what it used.
// Returns false when `arg` is not this option; sets `missing` when it is but
// has no value.
bool take_value(std::string_view name, int argc, char** argv, int& i, std::string& value,
                bool& missing) {
  std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

OptionsParse usage_error(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

OptionsParse parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.empty() || arg[0] != '-' || arg == "-") break;  // PROGRAM
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return {std::move(options), {}};
    }
    if (arg == "--version") {
      options.version = true;
      return {std::move(options), {}};
    }
    std::string value;
    bool missing = false;
    if (take_value("--trace", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--trace needs a FILE");
      if (options.trace_path) return usage_error("--trace given twice");
      if (value.empty()) return usage_error("--trace needs a FILE");
      options.trace_path = value;
    } else if (take_value("--root", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--root needs a DIR");
      if (options.root) return usage_error("--root given twice");
      if (value.empty()) return usage_error("--root needs a DIR");
      options.root = value;
    } else if (take_value("--gdb", argc, argv, i, value, missing)) {
      if (missing || value.empty()) return usage_error("--gdb needs [HOST:]PORT");
      if (options.gdb_address) return usage_error("--gdb given twice");
      options.gdb_address = value;
    } else if (take_value("--fault", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--fault needs a RULE");
      FaultRuleParse parsed = parse_fault_rule(value);
      if (!parsed.rule) return usage_error(parsed.error);
      options.faults.add(std::move(*parsed.rule));
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  if (i >= argc) return usage_error("no PROGRAM given");
  for (; i < argc; ++i) options.program_argv.emplace_back(argv[i]);
  return {std::move(options), {}};
}

}  // namespace ozrun
