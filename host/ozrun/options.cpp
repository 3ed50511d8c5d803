#include "options.h"

#include <set>
#include <string_view>

#include "service_table.h"

namespace ozrun {

const char USAGE_TEXT[] =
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
    "  --strict-entry start every program with junk in its registers and flags\n"
    "                 (the direction flag set) and above its argument vector\n"
    "  --engine NAME  run the program on 'ptrace' (a traced Linux process, the\n"
    "                 default) or 'kvm' (a virtual machine of its own); the\n"
    "                 environment's OZRUN_ENGINE chooses when this is not given\n"
    "\n"
    "The readable trace (one line per call, on standard error unless -o):\n"
    "  --calls        show every service call as a line\n"
    "  -o FILE        write the readable trace to FILE\n"
    "  -e trace=NAME[,NAME...]\n"
    "                 show only these services (names or numbers)\n"
    "  -s N           show at most N bytes of the data a call moves (default 32)\n"
    "  -t, -tt        start each line with the time of day (-tt: microseconds)\n"
    "  -c             instead of the lines, a table at the end: calls, errors,\n"
    "                 total and mean time per service\n"
    "  -C             the lines and the table\n"
    "                 Any of these turns the readable trace on.\n"
    "\n"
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

// A short option with a value: "-o FILE" or "-oFILE".
bool take_short_value(char letter, int argc, char** argv, int& i, std::string& value,
                      bool& missing) {
  std::string_view arg = argv[i];
  if (arg.size() < 2 || arg[0] != '-' || arg[1] != letter) return false;
  if (arg.size() > 2) {
    value = std::string(arg.substr(2));
    return true;
  }
  if (i + 1 >= argc) {
    missing = true;
    return true;
  }
  value = argv[++i];
  return true;
}

// "-e trace=open,read" (or "-e open,read"): the services the readable trace
// shows. Empty on success, else the message.
std::string parse_trace_filter(std::string_view value, std::set<uint32_t>& only) {
  if (value.starts_with("trace=")) value.remove_prefix(6);
  if (value.empty()) return "-e trace= needs service names";
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string name(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    std::optional<uint32_t> nr = service_by_name(name);
    if (!nr && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() <= 9)
      nr = static_cast<uint32_t>(std::stoul(name));
    if (!nr) return "-e trace=: no service '" + name + "'";
    only.insert(*nr);
  }
  return {};
}

}  // namespace

OptionsParse parse_options(int argc, char** argv) {
  Options options;
  bool summary_only = false;  // -c, which drops the lines the other options ask for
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
    if (arg == "--strict-entry") {
      options.strict_entry = true;
      continue;
    }
    std::string value;
    bool missing = false;
    TextTraceOptions& text = options.text_trace;
    if (arg == "--calls") {
      text.lines = true;
    } else if (arg == "-t" || arg == "-tt") {
      text.timestamps = static_cast<int>(arg.size() - 1);
      text.lines = true;
    } else if (arg == "-c") {
      summary_only = true;
    } else if (arg == "-C") {
      text.lines = text.summary = true;
    } else if (take_short_value('o', argc, argv, i, value, missing)) {
      if (missing || value.empty()) return usage_error("-o needs a FILE");
      if (text.output) return usage_error("-o given twice");
      text.output = value;
      text.lines = true;
    } else if (take_short_value('e', argc, argv, i, value, missing)) {
      if (missing) return usage_error("-e needs trace=NAME[,NAME...]");
      std::string error = parse_trace_filter(value, text.only);
      if (!error.empty()) return usage_error(error);
      text.lines = true;
    } else if (take_short_value('s', argc, argv, i, value, missing)) {
      if (missing || value.empty() || value.size() > 9 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return usage_error("-s needs a number of bytes");
      text.string_limit = std::stoul(value);
      text.lines = true;
    } else if (take_value("--trace", argc, argv, i, value, missing)) {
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
    } else if (take_value("--engine", argc, argv, i, value, missing)) {
      if (missing || value.empty()) return usage_error("--engine needs ptrace or kvm");
      if (options.engine) return usage_error("--engine given twice");
      options.engine = value;
    } else if (take_value("--fault", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--fault needs a RULE");
      FaultRuleParse parsed = parse_fault_rule(value);
      if (!parsed.rule) return usage_error(parsed.error);
      options.faults.add(std::move(*parsed.rule));
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  if (summary_only && !options.text_trace.summary) {
    options.text_trace.summary = true;
    options.text_trace.lines = false;
  }
  if (i >= argc) return usage_error("no PROGRAM given");
  for (; i < argc; ++i) options.program_argv.emplace_back(argv[i]);
  return {std::move(options), {}};
}

}  // namespace ozrun
