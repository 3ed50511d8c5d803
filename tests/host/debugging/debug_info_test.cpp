// -g from the user's side: ozmos-cc -g, and a CMake project built in Debug
// with the toolchain file, keep the debug information in the finished
// executable, so gdb finds its source lines and locals.
#include <gtest/gtest.h>

#include <regex>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace debug_test {
namespace {

using host_test::RunResult;

const std::string SOURCE =
    "int twice(int x) {\n"
    "  int doubled = 2 * x;\n"
    "  return doubled;\n"
    "}\n"
    "int main(void) { return twice(21); }\n";

// The redirection binds to the last command of a chain, so in "cd d && cc" the compiler's errors
// land in out, which the assertions print.
RunResult sh(const std::string& command) {
  return host_test::run_program({"/bin/sh", "-c", command + " 2>&1"});
}

// Keeps spaces and shell characters literal; the string itself must hold no single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

// What gdb, reading the file alone, knows of its lines and locals.
void expect_lines_and_locals(const std::string& program) {
  // gdb never starts the program here: both queries are answered from the debug information in the
  // file.
  RunResult r = host_test::run_program({"/usr/bin/timeout", "60", "gdb", "-nx", "-batch", "-iex",
                                        "set debuginfod enabled off", "-ex", "info line twice.c:2",
                                        "-ex", "info scope twice", program});
  std::string out = r.out + r.err;
  // The pattern allows any directory before twice.c, since the recorded path depends on how the
  // compiler was called.
  EXPECT_TRUE(std::regex_search(out, std::regex("Line 2 of \"[^\"]*twice.c\" starts at address")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Symbol doubled is "))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Symbol x is "))) << out;
}

TEST(DebugInformation, KeptByTheWrappers) {
  host_test::TempDir dir;
  host_test::write_file(dir / "twice.c", SOURCE);
  // -O0 keeps doubled as a real variable instead of folding it away.
  RunResult built = sh("cd " + q(dir.path()) + " && " + q(host_test::staged("bin/ozmos-cc")) +
                       " -g -O0 twice.c -o twice");
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_EQ(host_test::run_program({OZRUN_PATH, dir / "twice"}).status, 42);
  expect_lines_and_locals(dir / "twice");
}

TEST(DebugInformation, KeptByTheToolchainFileInDebug) {
  host_test::TempDir dir;
  host_test::write_file(dir / "twice.c", SOURCE);
  host_test::write_file(dir / "CMakeLists.txt",
                        "cmake_minimum_required(VERSION 3.20)\nproject(twice C)\n"
                        "add_executable(twice twice.c)\n");
  // The project sets no flags of its own, so the Debug build type is what asks for debug
  // information.
  RunResult configured = sh("cmake -S " + q(dir.path()) + " -B " + q(dir / "build") +
                            " -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=" +
                            q(host_test::staged("ozmos/cmake/ozmos-toolchain.cmake")));
  ASSERT_EQ(configured.status, 0) << configured.out;
  // Built as a separate step, so that a failure shows the output of the step that caused it.
  RunResult built = sh("cmake --build " + q(dir / "build"));
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_EQ(host_test::run_program({OZRUN_PATH, dir / "build/twice"}).status, 42);
  expect_lines_and_locals(dir / "build/twice");
}

}  // namespace
}  // namespace debug_test
