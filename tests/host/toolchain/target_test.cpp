// The target ozmos code is built for, as the toolchain presents it: the
// compiler names ozmos and not Linux, in every way a program is built; what
// cannot work on it is refused at build time, naming what to change: -m
// options that leave the 80386 with its x87, calls to undeclared functions
// in C, and thread-local variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "shell.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using host_test::RunResult;
using toolchain_test::q;
using toolchain_test::sh;
using toolchain_test::stage;

class ToolchainTarget : public ::testing::Test {
 protected:
  host_test::TempDir scratch{"ozmos-target"};
  const fs::path dir = scratch.path();
  const std::string cd = "cd " + q(dir) + " && ";
  const std::string cc = q(stage / "bin/ozmos-cc");
  const std::string cxx = q(stage / "bin/ozmos-c++");
  const std::string ozrun = q(stage / "bin/ozrun");
};

// What prog_target_macros prints: the macros that name ozmos, the thread
// support C11 code may test, the processor; no Linux or Unix name.
const char* const OZMOS_MACROS = "__ozmos__\n__STDC_NO_THREADS__\n__i386__\n";

const std::vector<std::string> HOST_SYSTEM_MACROS = {
    "__linux__", "__linux", "__gnu_linux__", "linux", "__unix__", "__unix", "unix"};

TEST_F(ToolchainTarget, CompilerPredefinesOzmosNotLinux) {
  for (const std::string& wrapper : {cc, cxx}) {
    for (const char* language : {"c", "c++"}) {
      // gnu modes are where gcc adds the unprefixed linux and unix.
      for (const char* standard :
           {"", language == std::string("c") ? " -std=gnu11" : " -std=gnu++20"}) {
        SCOPED_TRACE(wrapper + " -x " + language + standard);
        RunResult r = sh(cd + wrapper + standard + " -dM -E -x " + language + " /dev/null", true);
        ASSERT_EQ(r.status, 0) << r.out;
        std::map<std::string, std::string> defined;  // name: value
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
          std::smatch m;
          if (std::regex_match(line, m, std::regex("#define ([A-Za-z_0-9]+)(\\(.*\\))? ?(.*)")))
            defined[m[1].str()] = m[3].str();
        }
        for (const char* name : {"__ozmos__", "__STDC_NO_THREADS__", "__i386__"})
          EXPECT_EQ(defined[name], "1") << name;
        for (const std::string& name : HOST_SYSTEM_MACROS)
          EXPECT_EQ(defined.count(name), 0u) << name;
      }
    }
  }
}

// The same source, built by the project's own build and by ozmos-cc, sees
// the same macros.
TEST_F(ToolchainTarget, EveryBuildOfOzmosCodeSeesTheSameMacros) {
  RunResult project = sh(ozrun + " " + q(OZMOS_TARGET_MACROS_PROGRAM));
  EXPECT_EQ(project.status, 0);
  EXPECT_EQ(project.out, OZMOS_MACROS);

  for (const std::string& build : {cc + " " + q(OZMOS_TARGET_MACROS_SOURCE) + " -o prog",
                                   cxx + " -x c++ " + q(OZMOS_TARGET_MACROS_SOURCE) + " -o prog"}) {
    SCOPED_TRACE(build);
    ASSERT_EQ(sh(cd + build, true).status, 0);
    RunResult run = sh(ozrun + " " + q(dir / "prog"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, OZMOS_MACROS);
  }
}

// -m options that keep the 80386 with its x87 build as asked, and the code
// holds no instruction of a later processor; every other is refused before
// anything is compiled, naming the option.
TEST_F(ToolchainTarget, MOptionsThatLeaveThe80386WithItsX87AreRefused) {
  host_test::write_file(dir / "float.c", R"(#include <stdio.h>
volatile double g_a = 1.25, g_b = 2.5;
volatile int g_x = 3, g_y = 4;
int main(void) {
  double sum = 0;
  for (int i = 0; i < 8; ++i) sum += g_a * i + g_b;
  int pick = g_a < g_b ? g_x : g_y;
  printf("%d %d\n", (int)(sum * 4), pick);
  return 0;
}
)");
  // Instructions beyond the 80386 with its x87 that these options could
  // bring: SSE and MMX registers, conditional moves, the later x87
  // comparisons.
  const std::regex later_processor("%xmm|%ymm|%mm[0-7]|cmov|fcomi|fucomi|fcmov");
  struct Row {
    std::string options;
    bool taken;
  };
  const Row rows[] = {
      {"-m32 -march=i386 -mfpmath=387", true},
      {"-mtune=native", true},
      {"-mtune=pentium4", true},
      {"-mno-sse2 -mno-mmx", true},
      {"-mpreferred-stack-boundary=2", true},
      {"-O2 -momit-leaf-frame-pointer", true},
      {"-msse2 -mfpmath=sse", false},
      {"-mfpmath=sse", false},
      {"-march=i686", false},
      {"-march=native", false},
      {"-mmmx", false},
      {"-mavx2", false},
      {"-mpopcnt", false},
      {"-m64", false},
      {"-mno-80387", false},
      {"-msoft-float", false},
      {"-mgeneral-regs-only", false},
      {"-mregparm=3", false},
      {"-mlong-double-64", false},
  };
  for (const Row& r : rows) {
    for (const std::string& wrapper : {cc, cxx}) {
      SCOPED_TRACE(wrapper + " " + r.options);
      fs::remove(dir / "prog");
      RunResult built = sh(cd + wrapper + " " + r.options + " -x c float.c -o prog", true);
      if (r.taken) {
        ASSERT_EQ(built.status, 0) << built.out;
        EXPECT_EQ(built.out, "");
        RunResult run = sh(ozrun + " " + q(dir / "prog"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "220 3\n");
        RunResult code = sh("objdump -d " + q(dir / "prog"));
        ASSERT_EQ(code.status, 0);
        EXPECT_FALSE(std::regex_search(code.out, later_processor)) << code.out;
        continue;
      }
      // The first option of the row is the one named.
      const std::string option = r.options.substr(0, r.options.find(' '));
      const std::string wrapper_name = wrapper == cc ? "ozmos-cc" : "ozmos-c++";
      EXPECT_EQ(built.status, 1);
      EXPECT_EQ(built.out, wrapper_name + ": " + option +
                               ": ozmos code is 80386 code with its x87 (-march=i386 "
                               "-mfpmath=387), which this option would leave\n");
      EXPECT_FALSE(fs::exists(dir / "prog"));
    }
  }
  // The check above finds what a later processor's options bring.
  host_test::write_file(dir / "pick.c",
                        "double pick(double a, double b) { return a < b ? a * 2 : b; }\n");
  ASSERT_EQ(sh(cd + "gcc -m32 -O2 -march=pentium4 -mfpmath=sse -c pick.c -o host.o").status, 0);
  EXPECT_TRUE(std::regex_search(sh("objdump -d " + q(dir / "host.o")).out, later_processor));
}

// In C a call to an undeclared function is an error, in every mode that
// compiles; C++ in the same command is compiled as C++ (no complaint about a
// C-only option).
TEST_F(ToolchainTarget, UndeclaredCallsDoNotCompileInC) {
  host_test::write_file(dir / "undeclared.c",
                        "int main(void) { return ungetc('x', 0) + helper(); }\n");
  host_test::write_file(dir / "declared.c",
                        "int helper(void);\nint main(void) { return helper(); }\n");
  host_test::write_file(dir / "helper.cpp", "extern \"C\" int helper() { return 7; }\n");
  for (const std::string& command :
       {cc + " undeclared.c -o prog", cc + " -c undeclared.c", cxx + " -x c undeclared.c -o prog",
        cc + " -fsyntax-only undeclared.c"}) {
    SCOPED_TRACE(command);
    RunResult r = sh(cd + command, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error: implicit declaration of function"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "prog"));
    EXPECT_FALSE(fs::exists(dir / "undeclared.o"));
  }
  RunResult mixed = sh(cd + cc + " declared.c helper.cpp -o prog", true);
  ASSERT_EQ(mixed.status, 0) << mixed.out;
  EXPECT_EQ(mixed.out, "");
  EXPECT_EQ(sh(ozrun + " " + q(dir / "prog")).status, 7);
}

// The names a thread-local refusal gives, in the order given.
std::vector<std::string> thread_local_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find("thread-local variable") != std::string::npos) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A thread-local variable would fault at its first use (ozmos gives a
// program no thread-local segment): the link is refused, naming each one
// the program keeps, and leaves no file.
TEST_F(ToolchainTarget, ThreadLocalVariablesAreRefusedByName) {
  host_test::write_file(dir / "counts.c", R"(static _Thread_local int s_calls;
__thread int g_depth = 3;
_Thread_local int g_unused;  /* dropped with its section: needs nothing */
int main(void) { return ++s_calls + g_depth; }
)");
  host_test::write_file(dir / "scopes.cpp", R"(struct Scope { int depth; ~Scope() {} };
thread_local int t_counter;
thread_local Scope t_scope;
int next();
thread_local int t_next = next();
int next() { return 2; }
int main() {
  static thread_local int s_hits = 1;
  ++s_hits;
  return t_counter + t_scope.depth + t_next + s_hits;
}
)");
  struct Build {
    std::string command;
    std::vector<std::string> lines;  // sorted
  };
  const std::string cc_says = "ozmos-cc: ", cxx_says = "ozmos-c++: ";
  const std::vector<std::string> c_lines = {cc_says + "counts.c: thread-local variable 's_calls'",
                                            cc_says + "thread-local variable 'g_depth'"};
  const std::vector<std::string> cxx_lines = {
      cxx_says + "scopes.cpp: thread-local variable 'main::s_hits'",
      cxx_says + "thread-local variable 't_counter'", cxx_says + "thread-local variable 't_next'",
      cxx_says + "thread-local variable 't_scope'"};
  const Build builds[] = {
      {cc + " -O0 counts.c -o prog", c_lines},
      {cc + " -O2 counts.c -o prog", c_lines},
      {cc + " -c counts.c -o counts.o && " + cc + " counts.o -o prog", c_lines},
      // Without a symbol table each variable's section names it.
      {cc + " -s counts.c -o prog",
       {cc_says + "thread-local variable 'g_depth'", cc_says + "thread-local variable 's_calls'"}},
      {cxx + " -O0 scopes.cpp -o prog", cxx_lines},
      {cxx + " -O2 scopes.cpp -o prog", cxx_lines},
      {cxx + " -s scopes.cpp -o prog",
       {cxx_says + "thread-local variable 'main::s_hits'",
        cxx_says + "thread-local variable 't_counter'", cxx_says + "thread-local variable 't_next'",
        cxx_says + "thread-local variable 't_scope'"}},
  };
  for (const Build& b : builds) {
    SCOPED_TRACE(b.command);
    RunResult r = sh(cd + b.command, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(thread_local_lines(r.out), b.lines) << r.out;
    EXPECT_NE(r.out.find(": ozmos has no thread-local storage"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "prog"));
  }
}

}  // namespace
