// What the image tools share on their command lines: two file operands,
// `--help`, `--version` and `--`, messages prefixed with the tool's name, and the exit
// statuses (0 success, 1 bad input or output, 2 usage).
#pragma once

#include <string>
#include <vector>

namespace imgtools {

struct Cli {
  const char* name;   // "rei-encode"
  const char* usage;  // the one-line usage text, with its newline
  const char* help;   // what --help prints after the usage line
};

// A usage error: the message, the usage line and a hint on standard error.
int usage_error(const Cli& cli, const std::string& what);
// A failure reading or writing `path`.
int file_failure(const Cli& cli, const std::string& path, const std::string& what);

// Sorts one argument: an operand (also everything after "--") goes to
// `operands` and gives true; "--" itself gives true; any other argument
// starting with '-' gives false and is the tool's own option to handle.
bool take_operand(const char* arg, bool& options_done, std::vector<std::string>& operands);

// An option the tool itself does not take: `--help` prints the usage line
// and the help text, `--version` prints "NAME VERSION" (the project's
// version), both on standard output with status 0; anything else is the
// usage error for an unknown option.
int other_option(const Cli& cli, const char* arg);

// The usage error (status 2) for anything but exactly an input and an
// output operand, or 0 when there are exactly two.
int check_operands(const Cli& cli, const std::vector<std::string>& operands);

// Runs the tool's body, turning an exhausted host memory into a message and
// status 1.
int run_guarded(const Cli& cli, int (*body)(int, char**), int argc, char** argv);

}  // namespace imgtools
