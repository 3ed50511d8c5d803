/*
 * Sorts the command line of an image tool and pairs each outcome with its message and exit status.
 * A tool offers its arguments one by one to take_operand, returns the result of other_option for
 * one it refuses, and calls check_operands after the last.
 */
#include "cli.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace imgtools {

int usage_error(const Cli& cli, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help'.\n", cli.name, what.c_str(), cli.usage, cli.name);
  return 2;
}

int file_failure(const Cli& cli, const std::string& path, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", cli.name, path.c_str(), what.c_str());
  return 1;
}

bool take_operand(const char* arg, bool& options_done, std::vector<std::string>& operands) {
  // A lone "-" counts as an operand, and so does an empty argument, whose first character is the
  // terminator.
  if (options_done || arg[0] != '-' || arg[1] == '\0') {
    operands.emplace_back(arg);
    return true;
  }
  if (std::strcmp(arg, "--") == 0) {
    options_done = true;
    return true;
  }
  return false;
}

int other_option(const Cli& cli, const char* arg) {
  if (std::strcmp(arg, "--help") == 0) {
    std::fputs(cli.usage, stdout);
    std::fputs(cli.help, stdout);
    return 0;
  }
  if (std::strcmp(arg, "--version") == 0) {
    std::printf("%s %s\n", cli.name, OZMOS_IMGTOOLS_VERSION);
    return 0;
  }
  return usage_error(cli, std::string("unknown option '") + arg + "'");
}

int check_operands(const Cli& cli, const std::vector<std::string>& operands) {
  if (operands.size() < 2) return usage_error(cli, "missing file operand");
  if (operands.size() > 2) return usage_error(cli, "too many file operands");
  return 0;
}

// Only std::bad_alloc is caught; any other exception passes through to the caller.
int run_guarded(const Cli& cli, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", cli.name);
    return 1;
  }
}

}  // namespace imgtools
