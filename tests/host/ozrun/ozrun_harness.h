// Running ozrun from a test, and reading its --trace output as JSON values,
// so that the trace's exact syntax can be checked too.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/engine.h"
#include "support/files.h"
#include "support/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ozrun_test {

using host_test::Json;
using host_test::list_dir;
using host_test::on_kvm;
using host_test::read_file;
using host_test::RunResult;
using host_test::TempDir;
using host_test::write_file;

struct RunSetup {
  std::string stdin_text;
  std::string cwd;  // empty: the test's own
  mode_t umask = 022;
  std::optional<uid_t> user = std::nullopt;  // none: the test's own
};

// Runs ozrun with these arguments and waits for it. The status is ozrun's
// exit status, or -1 if ozrun itself did not exit normally (it reports its
// program's signal as 128 + signal).
RunResult run_ozrun(const std::vector<std::string>& args, const RunSetup& setup = {});

// False once the process is gone, or dead and waiting to be collected.
bool is_alive(pid_t pid);

// Each line of a trace, parsed; a line that does not parse fails the test.
std::vector<Json> parse_trace_lines(const std::string& trace);

}  // namespace ozrun_test
