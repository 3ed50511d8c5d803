// ozrun started with --gdb on a free loopback port, running in the
// background while a test talks to it (through gdb or a raw socket).
//
// Nothing here can hang a test: waiting for the port and for ozrun's end
// both give up after DEADLINE, and ozrun is killed then (and when the test
// process dies).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace debug_test {

using host_test::RunResult;

constexpr std::chrono::seconds DEADLINE{60};

class DebuggedRun {
 public:
  // ozrun --gdb GDB_ADDRESS OZRUN_ARGS... PROGRAM PROGRAM_ARGS..., where
  // GDB_ADDRESS must name a free loopback port.
  DebuggedRun(const std::vector<std::string>& ozrun_args, const std::string& program,
              const std::vector<std::string>& program_args, const std::string& cwd = "",
              const std::string& gdb_address = "127.0.0.1:0");
  ~DebuggedRun();
  DebuggedRun(const DebuggedRun&) = delete;
  DebuggedRun& operator=(const DebuggedRun&) = delete;

  // The port ozrun announced on standard error; 0 if it announced none.
  int port() const { return port_; }
  // ozrun's own host process, for a test that signals it.
  pid_t ozrun_pid() const { return pid_; }
  // Waits for ozrun's end: its exit status (128+N for signal N, -1 if it had
  // to be killed at the deadline), output and errors.
  RunResult finish();

 private:
  host_test::TempDir io_{"ozmos-gdb"};
  pid_t pid_ = -1;
  int port_ = 0;
};

// Runs the real gdb in batch mode against the port: `commands` one a line,
// after `target remote`. Returns gdb's output and errors together.
std::string run_gdb(const std::string& program, int port, const std::string& commands);

// The same, with gdb starting ozrun itself through its pipe form:
// `target remote | ozrun --gdb - PROGRAM PROGRAM_ARGS...`.
std::string run_gdb_over_pipe(const std::string& program,
                              const std::vector<std::string>& program_args,
                              const std::string& commands);

// A loopback connection to the port; -1 on failure.
int connect_loopback(int port);

}  // namespace debug_test
