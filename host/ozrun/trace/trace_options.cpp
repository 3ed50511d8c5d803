/*
 * Turns strace-style command-line arguments into TextTraceOptions. read_trace_option takes one
 * argument at a time: it checks a bundle's letters, applies flags through take_flag and hands a
 * value to take_value, which passes -e sets to parse_qualifier and -S to parse_order. Faults
 * travel as message text, and an empty string means success. TraceOptionReader gathers state
 * across arguments because -c, -ff and -S depend on one another, so finish_trace_options has to
 * run after the last option.
 */
#include "trace/trace_options.h"

#include <strings.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string_view>

#include "services/service_arguments.h"
#include "services/service_table.h"

namespace ozrun {
namespace {

// Service numbers are below this; classes and negated sets look no further.
constexpr uint32_t SERVICE_NUMBER_END = 256;
constexpr uint32_t LAST_SIGNAL = 64;

// The digit limit keeps the std::stoul calls that follow in range: nine digits give at most
// 999999999, which fits 32 bits. Signs and spaces, which stoul would accept, are refused here.
bool is_decimal(std::string_view s, size_t max_digits) {
  return !s.empty() && s.size() <= max_digits &&
         s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The '%' is optional, so "%file" and "file" mean the same. The result is a mask that
// services_named tests against a service's classes.
std::optional<uint8_t> class_named(std::string_view name) {
  if (name.starts_with('%')) name.remove_prefix(1);
  if (name == "file") return CLASS_FILE;
  if (name == "desc") return CLASS_DESC;
  if (name == "process") return CLASS_PROCESS;
  if (name == "memory") return CLASS_MEMORY;
  return std::nullopt;
}

// The numbers one name of a trace= set stands for; empty with `error` set
// for a name that is none of them.
std::set<uint32_t> services_named(std::string_view name, std::string& error) {
  std::set<uint32_t> out;
  // Classes are tried first, so a class name wins over a service of the same name.
  if (std::optional<uint8_t> cls = class_named(name)) {
    for (uint32_t nr = 0; nr < SERVICE_NUMBER_END; ++nr)
      if (service_shape(nr).name && (service_arguments(nr).classes & *cls)) out.insert(nr);
  } else if (std::optional<uint32_t> nr = service_by_name(name)) {
    out.insert(*nr);
  } else if (is_decimal(name, 9)) {
    // A plain number is not checked against the service table, so a set can also pick calls whose
    // number has no service.
    out.insert(static_cast<uint32_t>(std::stoul(std::string(name))));
  } else {
    error = "-e trace=: no service or class '" + std::string(name) +
            "' (classes: %file %desc %process %memory)";
  }
  return out;
}

// Accepts a decimal number from 1 to 64, or a name in either case with or without "SIG": "2",
// "int" and "SIGINT" all give {2}. A number out of range, such as "0" or "65", falls through to
// the error.
std::set<uint32_t> signals_named(std::string_view name, std::string& error) {
  if (is_decimal(name, 2)) {
    uint32_t sig = static_cast<uint32_t>(std::stoul(std::string(name)));
    if (sig >= 1 && sig <= LAST_SIGNAL) return {sig};
  } else {
    std::string_view bare = name;
    // The length test leaves a lone "SIG" whole, so the name compared below does not become empty.
    if (bare.size() > 3 && strncasecmp(bare.data(), "SIG", 3) == 0) bare.remove_prefix(3);
    for (uint32_t sig = 1; sig <= LAST_SIGNAL; ++sig) {
      const char* abbrev = sigabbrev_np(static_cast<int>(sig));
      // The lengths must agree because strncasecmp stops after bare.size() characters; without
      // that test "IN" would match "INT".
      if (abbrev && bare.size() == std::strlen(abbrev) &&
          strncasecmp(bare.data(), abbrev, bare.size()) == 0)
        return {sig};
    }
  }
  error = "-e signal=: no signal '" + std::string(name) + "'";
  return {};
}

// "[!]NAME[,NAME...]", where "all" and "none" stand for every number and
// none: one clause, or `error`.
template <typename Expand>
NumberFilter::Clause parse_set(std::string_view value, const char* qualifier, Expand&& expand,
                               std::string& error) {
  NumberFilter::Clause clause;
  // The '!' is read once, ahead of the list, and negates all of it: "!2,3" takes every number
  // except 2 and 3.
  if (value.starts_with('!')) {
    clause.negated = true;
    value.remove_prefix(1);
  }
  if (value.empty()) {
    error = std::string("-e ") + qualifier + "= needs names (or all, none)";
    return clause;
  }
  bool everything = false;
  // The first fault ends the loop, so its message is not overwritten by a later one.
  while (error.empty()) {
    size_t comma = value.find(',');
    std::string_view name = value.substr(0, comma);
    // Catches doubled, leading and trailing commas: after "2," the remaining text is empty, and so
    // is its name.
    if (name.empty()) {
      error = std::string("-e ") + qualifier + "=: an empty name in '" + std::string(value) + "'";
    } else if (name == "all") {
      // Only noted here and applied after the loop, so that the names following "all" are still
      // checked.
      everything = true;
    } else if (name != "none") {
      // "none" skips this and adds no number. Alone it leaves an empty clause, which matches
      // nothing, while "!none" matches everything.
      std::set<uint32_t> numbers = expand(name, error);
      clause.numbers.insert(numbers.begin(), numbers.end());
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  // "all": a negated empty clause takes every number; "!all" one that takes none.
  if (everything) clause = {!clause.negated, {}};
  return clause;
}

std::string parse_qualifier(std::string_view value, TextTraceOptions& options) {
  std::string error;
  size_t equals = value.find('=');
  // Without '=' the whole value is a trace set: "-e open" is read as "-e trace=open".
  std::string_view qualifier = equals == std::string_view::npos ? "trace" : value.substr(0, equals);
  std::string_view set = equals == std::string_view::npos ? value : value.substr(equals + 1);
  if (qualifier == "trace" || qualifier == "t") {
    NumberFilter::Clause c = parse_set(set, "trace", services_named, error);
    // Even an empty clause has to be added: a filter with no clauses matches every number, so
    // dropping the clause of "trace=none" would show all calls instead of none.
    if (error.empty()) options.services.clauses.push_back(std::move(c));
    options.lines = true;
  } else if (qualifier == "signal" || qualifier == "signals") {
    NumberFilter::Clause c = parse_set(set, "signal", signals_named, error);
    if (error.empty()) options.signals.clauses.push_back(std::move(c));
    options.lines = true;
  } else {
    error = "-e " + std::string(qualifier) + "=: ozrun knows only -e trace= and -e signal=";
  }
  return error;
}

std::string parse_order(std::string_view value, TextTraceOptions& options) {
  static constexpr struct {
    const char* name;
    SummaryOrder order;
  } ORDERS[] = {{"time", SummaryOrder::TIME},
                {"calls", SummaryOrder::CALLS},
                {"name", SummaryOrder::NAME},
                {"errors", SummaryOrder::ERRORS},
                {"nothing", SummaryOrder::NOTHING}};
  for (const auto& o : ORDERS)
    if (value == o.name) {
      options.order = o.order;
      return {};
    }
  return "-S: '" + std::string(value) + "' is not an order (time, calls, name, errors, nothing)";
}

// What a value option's value is called in its messages.
const char* value_name(char letter) {
  switch (letter) {
    case 'o': return "FILE";
    case 'e': return "trace=SET or signal=SET";
    case 's': return "number of bytes";
    default: return "sort order";
  }
}

std::string take_value(TraceOptionReader& reader, char letter, std::string_view value) {
  TextTraceOptions& options = reader.options;
  switch (letter) {
    case 'o':
      // A second -o is refused, whereas a repeated -s simply replaces the earlier limit.
      if (options.output) return "-o given twice";
      options.output = std::string(value);
      options.lines = true;
      return {};
    case 'e': return parse_qualifier(value, options);
    case 's':
      if (!is_decimal(value, 9)) return "-s: '" + std::string(value) + "' is not a number of bytes";
      options.string_limit = std::stoul(std::string(value));
      options.lines = true;
      return {};
    default: reader.order_given = true; return parse_order(value, options);
  }
}

constexpr char FLAG_LETTERS[] = "ftTryxcC";

// One flag letter of a bundle, one of FLAG_LETTERS.
void take_flag(TraceOptionReader& reader, char letter) {
  TextTraceOptions& options = reader.options;
  switch (letter) {
    case 'f': ++reader.follow; break;
    // Counts across bundles and separate arguments alike, so "-tt -t" equals "-ttt"; further t's
    // stay at 3.
    case 't': options.timestamps = std::min(options.timestamps + 1, 3); break;
    case 'T': options.call_times = true; break;
    case 'r': options.relative_times = true; break;
    case 'y': options.descriptor_paths = true; break;
    case 'x': options.hex_strings = std::min(options.hex_strings + 1, 2); break;
    // Returns before lines is set. What -c means depends on whether -C is also given, which
    // finish_trace_options settles.
    case 'c': reader.summary_only = true; return;
    case 'C': options.lines = options.summary = true; return;
  }
  options.lines = true;
}

bool is_value_letter(char letter) { return std::strchr("oesS", letter) != nullptr; }

}  // namespace

TraceOptionVerdict read_trace_option(TraceOptionReader& reader, int argc, char** argv, int& i,
                                     std::string& error) {
  std::string_view arg = argv[i];
  if (arg == "--calls") {
    reader.options.lines = true;
    return TraceOptionVerdict::TAKEN;
  }
  // A lone "-" and every "--" option other than --calls are left to the caller.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return TraceOptionVerdict::NOT_MINE;
  // Every letter must be one of ours before any is taken.
  for (size_t k = 1; k < arg.size(); ++k) {
    // Whatever follows a value letter is its value, so it is not checked as flags: in "-fs64" the
    // check covers 'f' and stops at 's'. A NOT_MINE answer leaves both reader and i unchanged.
    if (is_value_letter(arg[k])) break;
    if (!std::strchr(FLAG_LETTERS, arg[k])) return TraceOptionVerdict::NOT_MINE;
  }
  for (size_t k = 1; k < arg.size(); ++k) {
    char letter = arg[k];
    if (!is_value_letter(letter)) {
      take_flag(reader, letter);
      continue;
    }
    std::string flag = std::string("-") + letter;
    std::string_view value;
    // An attached value runs to the end of the argument, so a value letter ends its bundle: "-sf"
    // gives -s the value "f" and does not set -f.
    if (k + 1 < arg.size()) {
      value = arg.substr(k + 1);
    } else if (i + 1 >= argc) {
      error = flag + " needs a " + value_name(letter);
      return TraceOptionVerdict::REFUSED;
    } else {
      // The value is the next argument: it must not be the last one, or
      // PROGRAM would have gone into it.
      value = argv[++i];
      // With the arguments "ozrun -o prog", argc is 3 and i is now 2, so nothing is left to run
      // and the option is refused.
      if (i + 1 >= argc) {
        error = flag + " needs a " + value_name(letter) + " before the PROGRAM ('" +
                std::string(value) + "' would be its " + value_name(letter) + ")";
        return TraceOptionVerdict::REFUSED;
      }
    }
    // Only a separate argument can be empty here, as in -o "", since an attached value has at
    // least one character.
    if (value.empty()) {
      error = flag + " needs a " + value_name(letter) + ", not an empty text";
      return TraceOptionVerdict::REFUSED;
    }
    error = take_value(reader, letter, value);
    return error.empty() ? TraceOptionVerdict::TAKEN : TraceOptionVerdict::REFUSED;
  }
  return TraceOptionVerdict::TAKEN;
}

std::string finish_trace_options(TraceOptionReader& reader) {
  TextTraceOptions& options = reader.options;
  // Here summary is already true only if -C was given, and then the lines stay. With -c alone, the
  // lines that -e, -s or other flags asked for are turned off. This must come before the -S check,
  // because -c turns the summary on only here.
  if (reader.summary_only && !options.summary) {
    options.summary = true;
    options.lines = false;
  }
  if (reader.order_given && !options.summary) return "-S sorts the summary: give -c or -C too";
  // -ff writes a file per process; without -o there is only one place.
  options.per_process_files = reader.follow >= 2 && options.output.has_value();
  return {};
}

}  // namespace ozrun
