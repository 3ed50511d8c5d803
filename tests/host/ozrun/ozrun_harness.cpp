/*
 * Starts ozrun with a test's arguments and settings, checks through /proc whether a process still
 * runs, and turns trace text into JSON values line by line.
 */
#include "ozrun_harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ozrun_test {

RunResult run_ozrun(const std::vector<std::string>& args, const RunSetup& setup) {
  std::vector<std::string> argv{OZRUN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result =
      host_test::run_program(argv, {setup.stdin_text, setup.cwd, setup.umask, setup.user});
  // Keeps a signal that ended ozrun itself apart from every real exit status.
  if (result.signal != 0) result.status = -1;
  return result;
}

bool is_alive(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state follows the command name, which may itself hold ')'.
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat.size()) return false;
  // In "12 (a) b) S 1" the last ')' is followed by a space and then the state, hence + 2.
  char state = stat[close_paren + 2];
  return state != 'Z' && state != 'X';
}

std::vector<Json> parse_trace_lines(const std::string& trace) {
  std::vector<Json> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    Json j;
    EXPECT_TRUE(host_test::parse_json(line, j)) << "not one JSON value: " << line;
    lines.push_back(std::move(j));
  }
  return lines;
}

}  // namespace ozrun_test
