// Running a program from a test, with its standard output and error captured.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace host_test {

struct RunOptions {
  std::string stdin_text;       // the program's whole standard input
  std::string cwd;              // empty: the test's own
  std::optional<mode_t> umask;  // none: the test's own
  // Runs the program as this user, with the group of the same number and no
  // other groups (a test run as root drops its rights so).
  std::optional<uid_t> user = std::nullopt;
};

struct RunResult {
  int status = -1;  // exit status, 128 + signal if a signal ended it, -1 if no child ran
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Runs argv[0] (a path; no search) with `argv` and waits for it. Output goes
// to files rather than pipes, so a program that writes much to both streams
// cannot block. If the program cannot be started, `err` says why and the
// status is 200 or more.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// A path under the staged sysroot (e.g. "bin/ozrun"): $OZMOS_STAGE, or the
// build's own stage directory when that is not set.
std::string staged(const std::string& relative);

}  // namespace host_test
