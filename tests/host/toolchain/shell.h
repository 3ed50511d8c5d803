// What the toolchain tests share: shell command lines and the staged sysroot.
#pragma once

#include <filesystem>
#include <string>

#include "support/process.h"

namespace toolchain_test {

inline const std::filesystem::path stage = OZMOS_STAGE_DIR;

// Runs a shell command line with standard output captured (standard error
// is folded in when `with_stderr` is set); `stdin_text` is its input.
inline host_test::RunResult sh(const std::string& command, bool with_stderr = false,
                               const std::string& stdin_text = "") {
  host_test::RunOptions options;
  options.stdin_text = stdin_text;
  return host_test::run_program({"/bin/sh", "-c", with_stderr ? command + " 2>&1" : command},
                                options);
}

// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace toolchain_test
