/*
 * Turns the command line into an Options value or a usage message, and holds the help text.
 * parse_options walks argv from left to right, offering a word to the readable-trace reader before
 * it tries the options that take a value here. The first word that is not an option, or the one
 * after "--", starts the program's own argument vector, and nothing from there on is read as an
 * option. The first mistake ends the parse with its message.
 */
#include "options.h"

#include <string_view>

#include "trace/trace_options.h"

namespace ozrun {

// The extern declaration in options.h gives this array external linkage; a const at namespace
// scope would otherwise be local to this file.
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
    "  --gdb [HOST:]PORT | --gdb -\n"
    "                 serve gdb's remote protocol on PORT (HOST: loopback unless\n"
    "                 named; PORT 0 picks a free one, shown on standard error),\n"
    "                 or with -, on standard input and output (target remote |\n"
    "                 ozrun --gdb - PROGRAM); the program waits before its first\n"
    "                 instruction for gdb, and only ozrun's own user may connect\n"
    "  --strict-entry start every program with junk in its registers and flags\n"
    "                 (the direction flag set) and above its argument vector\n"
    "  --engine NAME  run the program on 'ptrace' (a traced Linux process, the\n"
    "                 default) or 'kvm' (a virtual machine of its own); the\n"
    "                 environment's OZRUN_ENGINE chooses when this is not given\n"
    "\n"
    "The readable trace, as strace writes it (on standard error unless -o):\n"
    "  --calls        show every service call as a line\n"
    "  -f, -ff        the same (every process is traced); -ff with -o: FILE.N\n"
    "                 for process N\n"
    "  -o FILE        write the readable trace to FILE\n"
    "  -e trace=[!]SET  only the services in SET (or all but them): names,\n"
    "                 numbers, %file %desc %process %memory, all, none\n"
    "  -e signal=[!]SET  only these signals' lines (names or numbers)\n"
    "  -s N           show at most N bytes of each string (default 32)\n"
    "  -x, -xx        strings with non-ASCII bytes in hex; -xx: every string\n"
    "  -y             show descriptors with the paths they were opened on\n"
    "  -t, -tt, -ttt  start each line with the time of day (-tt: microseconds,\n"
    "                 -ttt: seconds since the epoch)\n"
    "  -r             start each line with the time since the previous call\n"
    "  -T             end each line with the time spent in the call\n"
    "  -c             instead of the lines, a table at the end: share of time,\n"
    "                 seconds, usecs/call, calls, errors per service\n"
    "  -C             the lines and the table\n"
    "  -S ORDER       sort the table by time (default), calls, name, errors, or\n"
    "                 nothing (order of first call)\n"
    "                 Any of these but -S turns the readable trace on.\n"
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
  // The separate form takes the next word whatever it looks like: "--root --gdb" gives the value
  // "--gdb". Leaving i on the value lets the caller's own ++i step past it.
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
    return true;
  }
  // The size test comes first so that the index stays in range. "--tracer" is no match for
  // "--trace", as 'r' stands where '=' must; "--trace=" matches with an empty value, which is left
  // to the caller to judge.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// The empty optional is what marks a failure, so no half-filled Options gets out with the message.
OptionsParse usage_error(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

OptionsParse parse_options(int argc, char** argv) {
  Options options;
  TraceOptionReader trace_reader;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    // "--" itself is dropped, which lets a PROGRAM whose name begins with '-' be given after it.
    if (arg == "--") {
      ++i;
      break;
    }
    // Stops without moving i, so this word becomes program_argv[0]. In "ozrun prog --help" the
    // --help therefore goes to prog.
    if (arg.empty() || arg[0] != '-' || arg == "-") break;  // PROGRAM
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      // Returns before the checks below the loop, so --help needs no PROGRAM. A mistake in an
      // earlier word has already been reported by then.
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
    // Both are fresh for each word, so nothing carries over from the option before.
    std::string value;
    bool missing = false;
    TraceOptionVerdict verdict = read_trace_option(trace_reader, argc, argv, i, value);
    // On a refusal `value` holds the error message, not an option's value.
    if (verdict == TraceOptionVerdict::REFUSED) return usage_error(value);
    if (verdict == TraceOptionVerdict::TAKEN) {
      // a readable-trace option, read by trace_options.cpp
    } else if (take_value("--trace", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--trace needs a FILE");
      // take_value has left i on the value, so this is true when the value was the last word and
      // no PROGRAM can follow: "ozrun --trace prog" is told that prog would be the FILE.
      // "--trace=FILE" is exempt, since it cannot swallow the program's name.
      if (arg == "--trace" && i + 1 >= argc)
        return usage_error("--trace needs a FILE before the PROGRAM ('" + value +
                           "' would be its FILE)");
      if (options.trace_path) return usage_error("--trace given twice");
      if (value.empty()) return usage_error("--trace needs a FILE");
      options.trace_path = value;
    } else if (take_value("--root", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--root needs a DIR");
      if (options.root) return usage_error("--root given twice");
      if (value.empty()) return usage_error("--root needs a DIR");
      options.root = value;
    } else if (arg == "--gdb" && (i + 1 >= argc || !looks_like_gdb_address(argv[i + 1]))) {
      // A value that is not an address is the program: it is never taken
      // for the port.
      return usage_error(i + 1 >= argc ? "--gdb needs [HOST:]PORT or -"
                                       : "--gdb needs [HOST:]PORT or - before PROGRAM, not '" +
                                             std::string(argv[i + 1]) + "'");
    } else if (take_value("--gdb", argc, argv, i, value, missing)) {
      // `missing` needs no test here: the branch above has already refused a bare --gdb at the end
      // of the line.
      if (options.gdb_address) return usage_error("--gdb given twice");
      GdbAddress address;
      std::string error;
      // The "--gdb=VALUE" form skips the check of the next word above, so its value is first
      // judged here.
      if (!parse_gdb_address(value, address, error)) return usage_error(error);
      options.gdb_address = address;
    } else if (take_value("--engine", argc, argv, i, value, missing)) {
      // Only a missing or empty name is refused at this point; any other is stored as given.
      if (missing || value.empty()) return usage_error("--engine needs ptrace or kvm");
      if (options.engine) return usage_error("--engine given twice");
      options.engine = value;
    } else if (take_value("--fault", argc, argv, i, value, missing)) {
      if (missing) return usage_error("--fault needs a RULE");
      // Rules add up instead of being refused as given twice, and go into the plan in command-line
      // order.
      FaultRuleParse parsed = parse_fault_rule(value);
      if (!parsed.rule) return usage_error(parsed.error);
      options.faults.add(std::move(*parsed.rule));
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  // Runs once all the options have been read, and before the reader's result is moved out below.
  // Its error is reported ahead of a missing PROGRAM.
  if (std::string error = finish_trace_options(trace_reader); !error.empty())
    return usage_error(error);
  options.text_trace = std::move(trace_reader.options);
  // Must follow the move above, which replaces text_trace as a whole and would overwrite a root
  // set earlier.
  options.text_trace.root = options.root;
  // Also reached when "--" is the last word. Past this check program_argv gets at least one entry.
  if (i >= argc) return usage_error("no PROGRAM given");
  for (; i < argc; ++i) options.program_argv.emplace_back(argv[i]);
  return {std::move(options), {}};
}

}  // namespace ozrun
