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

// Prints the usage line and the help text on standard output.
int print_help(const Cli& cli);

// Prints "NAME VERSION" (the project's version) on standard output.
int print_version(const Cli& cli);

// The usage error for anything but exactly an input and an output operand,
// or "" when there are exactly two.
std::string operand_count_error(const std::vector<std::string>& operands);

// Runs the tool's body, turning an exhausted host memory into a message and
// status 1.
int run_guarded(const Cli& cli, int (*body)(int, char**), int argc, char** argv);

}  // namespace imgtools
