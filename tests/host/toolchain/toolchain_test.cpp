// Building and running ozmos programs the way users do: the lifecycle of a
// program under ozrun, ozmos-cc/ozmos-c++ from outside the tree, the
// installed (and moved) sysroot, and the CMake toolchain file. Whatever way
// a program is built, it has the ozmos executable's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "shell.h"
#include "support/elf_image.h"
#include "support/files.h"
#include "support/ozmos_executable.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using host_test::write_file;
using Result = host_test::RunResult;
using NoFaults = std::vector<std::string>;
using toolchain_test::q;
using toolchain_test::sh;
using toolchain_test::stage;

const fs::path BUILD_DIR = OZMOS_BUILD_DIR;

class Toolchain : public ::testing::Test {
 protected:
  host_test::TempDir scratch{"ozmos-toolchain"};
  const fs::path dir = scratch.path();
};

TEST(Lifecycle, ExitStatusesAndArguments) {
  const std::string ozrun = q(stage / "bin/ozrun");
  const std::string prog = q(OZMOS_LIFECYCLE_PROGRAM);
  struct Row {
    std::string args;
    int status;
    std::string out;
  };
  const Row rows[] = {
      {"args", 2, std::string(OZMOS_LIFECYCLE_PROGRAM) + "\nargs\n"},
      {"return1", 1, ""},
      {"exit7", 7, ""},
      {"abort", 1, ""},
      {"heap", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    Result got = sh(ozrun + " " + prog + " " + r.args);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.out, r.out);
  }
  Result spaced = sh(ozrun + " " + prog + " args 'two words' '' x");
  EXPECT_EQ(spaced.status, 5);
  EXPECT_EQ(spaced.out, std::string(OZMOS_LIFECYCLE_PROGRAM) + "\nargs\ntwo words\n\nx\n");

  // Should the exit service ever come back, _exit stops the program on the
  // spot (its halt faults in user mode) instead of running on.
  Result returned = sh(ozrun + " --fault _exit:ret=0 " + prog + " exit7", true);
  EXPECT_EQ(returned.status, 128 + 11);
  EXPECT_NE(returned.out.find("SIGSEGV"), std::string::npos) << returned.out;
}

// The public headers are plain C and declare only what the runtime defines:
// a C program that takes the address of every declared function links and
// runs (its source lists them).
TEST(Headers, EveryDeclaredFunctionExists) {
  Result r = sh(q(stage / "bin/ozrun") + " " + q(OZMOS_EVERY_FUNCTION_PROGRAM));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "185 functions, errno 0, stdin 1 stdout 1 stderr 1\n");
}

const char* const HELLO_CPP = R"(#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  printf("hello %s %d\n", argc > 1 ? argv[1] : "nobody", 42);
  return argc > 2 ? atoi(argv[2]) : 0;
}
)";

// Every freestanding C header a user may include, each used for what it is
// for, with the values i386 gives.
const char* const C_HEADERS_PROGRAM = R"(#include <float.h>
#include <limits.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
struct pair { char c; int32_t i; };
static int sum(int n, ...) {
  va_list args;
  va_start(args, n);
  int t = 0;
  for (int k = 0; k < n; ++k) t += va_arg(args, int);
  va_end(args);
  return t;
}
int main(void) {
  bool ok = CHAR_BIT == 8 && sizeof(long) == 4 && LONG_MAX == INT_MAX && ULONG_MAX == UINT32_MAX;
  printf("%d %d %d %u %u %d %d %d %d\n", ok, INT_MIN == -INT_MAX - 1, SCHAR_MIN,
         (unsigned)UCHAR_MAX, (unsigned)SIZE_MAX, (int)offsetof(struct pair, i), LDBL_MANT_DIG,
         DBL_MANT_DIG, sum(3, 1, 2, 3));
  printf("%lld %llu\n", LLONG_MIN, ULLONG_MAX);
  return 0;
}
)";
const char* const C_HEADERS_OUTPUT =
    "1 1 -128 255 4294967295 4 64 53 6\n-9223372036854775808 18446744073709551615\n";

TEST_F(Toolchain, WrappersBuildFromOutsideTheTree) {
  write_file(dir / "hello.cpp", HELLO_CPP);
  write_file(dir / "part.c", "int twice(int x) { return 2 * x; }\n");
  write_file(dir / "main.c", "int twice(int);\nint main(void) { return twice(21); }\n");
  const std::string cd = "cd " + q(dir) + " && ";
  ASSERT_EQ(sh(cd + q(stage / "bin/ozmos-c++") + " -O2 hello.cpp -o hello", true).status, 0);
  Result run = sh(q(stage / "bin/ozrun") + " " + q(dir / "hello") + " world 3");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "hello world 42\n");

  // Separate compilation in C, and a package name of the user's choice.
  ASSERT_EQ(sh(cd + q(stage / "bin/ozmos-cc") + " -c part.c -o part.o", true).status, 0);
  ASSERT_EQ(
      sh(cd + q(stage / "bin/ozmos-cc") + " main.c part.o -o prog --package my-tool", true).status,
      0);
  EXPECT_EQ(sh(q(stage / "bin/ozrun") + " " + q(dir / "prog")).status, 42);
  ElfImage img = read_elf((dir / "prog").string());
  EXPECT_EQ(layout_faults(img), NoFaults{});
  ASSERT_NE(img.section(".ozmos.pkgmeta"), nullptr);
  std::vector<uint8_t> want = {'E', 'P', 'K', 'G', 1,   0, 0,   0, 'm', 'y',
                               '-', 't', 'o', 'o', 'l', 0, '3', 0, 0};
  EXPECT_EQ(img.contents(*img.section(".ozmos.pkgmeta")), want);
  // Without --package the record names the output file.
  std::vector<uint8_t> hello = {'E', 'P', 'K', 'G', 1, 0,   0, 0, 'h',
                                'e', 'l', 'l', 'o', 0, '3', 0, 0};
  ElfImage h = read_elf((dir / "hello").string());
  EXPECT_EQ(layout_faults(h), NoFaults{});
  EXPECT_EQ(h.contents(*h.section(".ozmos.pkgmeta")), hello);

  Result bad = sh(cd + q(stage / "bin/ozmos-cc") + " main.c part.o -o bad --package 'a\"b'", true);
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find("package name"), std::string::npos) << bad.out;
  EXPECT_FALSE(fs::exists(dir / "bad"));
}

// Read-only data and data of every size, in the headers' file page or after
// the code: the program still finds every byte where the linker put it, the
// layout holds, and finishing the file again changes nothing.
TEST_F(Toolchain, DataOfEverySizeKeepsTheLayout) {
  write_file(dir / "shapes.c",
             "#include <stdio.h>\n"
             "static const unsigned char ro[RO] = {1, 2, 3, [RO - 1] = 9};\n"
             "unsigned char rw[RW] = {4, 5, 6, [RW - 1] = 7};\n"
             "int main(void) {\n"
             "  unsigned sum = 0;\n"
             "  for (unsigned i = 0; i < RO; ++i) sum += ro[i] * (i + 1);\n"
             "  for (unsigned i = 0; i < RW; ++i) sum += rw[i] * (i + 3);\n"
             "  printf(\"%u\\n\", sum);\n"
             "  return 0;\n"
             "}\n");
  struct Row {
    unsigned ro, rw;
  };
  const Row rows[] = {{16, 16}, {5000, 16}, {16, 5000}, {3000, 3000}, {9000, 9000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "read-only " << r.ro << ", data " << r.rw);
    const fs::path prog = dir / ("shapes-" + std::to_string(r.ro) + "-" + std::to_string(r.rw));
    ASSERT_EQ(sh("cd " + q(dir) + " && " + q(stage / "bin/ozmos-cc") +
                     " -O1 -DRO=" + std::to_string(r.ro) + " -DRW=" + std::to_string(r.rw) +
                     " shapes.c -o " + q(prog),
                 true)
                  .status,
              0);
    const unsigned sum = 1 + 2 * 2 + 3 * 3 + 9 * r.ro + 4 * 3 + 5 * 4 + 6 * 5 + 7 * (r.rw + 2);
    Result run = sh(q(stage / "bin/ozrun") + " " + q(prog));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::to_string(sum) + "\n");
    ElfImage img = read_elf(prog.string());
    EXPECT_EQ(layout_faults(img), NoFaults{});
    EXPECT_EQ(tool_complaints(prog.string()), "");

    const std::string finish = q(stage / "bin/ozmos-finish-elf");
    const host_test::Bytes once = host_test::read_bytes(prog);
    ASSERT_EQ(sh(finish + " " + q(prog), true).status, 0);
    EXPECT_EQ(host_test::read_bytes(prog), once);
    ASSERT_EQ(sh(finish + " --strip " + q(prog), true).status, 0);
    const host_test::Bytes stripped = host_test::read_bytes(prog);
    ASSERT_EQ(sh(finish + " --strip " + q(prog), true).status, 0);
    EXPECT_EQ(host_test::read_bytes(prog), stripped);
    EXPECT_EQ(layout_faults(read_elf(prog.string())), NoFaults{});
    EXPECT_EQ(sh(q(stage / "bin/ozrun") + " " + q(prog)).out, run.out);
  }
  // A small program's file is its headers' page, holding everything but
  // the code, and then the code.
  ElfImage small = read_elf((dir / "shapes-16-16").string());
  EXPECT_EQ(small.bytes.size(), 0x1000u + small.segments.at(0).p_filesz);
}

// Debug information stays through the last link step and its layout:
// gdb reads the file without complaint, finds the source lines and a
// function's locals.
TEST_F(Toolchain, DebugInformationSurvivesTheLayout) {
  write_file(dir / "debug.c",
             "static int twice(int x) {\n  int doubled = x * 2;\n  return doubled;\n}\n"
             "int main(int argc, char** argv) {\n  (void)argv;\n  return twice(argc);\n}\n");
  ASSERT_EQ(
      sh("cd " + q(dir) + " && " + q(stage / "bin/ozmos-cc") + " -g -O0 debug.c -o debug", true)
          .status,
      0);
  const std::string prog = (dir / "debug").string();
  ElfImage img = read_elf(prog);
  EXPECT_EQ(layout_faults(img), NoFaults{});
  for (const char* name : {".debug_info", ".debug_line", ".debug_abbrev"}) {
    const ElfSection* s = img.section(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_GT(s->header.sh_size, 0u) << name;
  }
  EXPECT_EQ(tool_complaints(prog), "");
  Result gdb = host_test::run_program({"/usr/bin/env", "gdb", "-nx", "-batch", "-ex",
                                       "info line twice", "-ex", "info scope twice", prog});
  EXPECT_EQ(gdb.status, 0);
  EXPECT_EQ(gdb.err, "");
  EXPECT_NE(gdb.out.find("Line 1 of \"debug.c\""), std::string::npos) << gdb.out;
  EXPECT_NE(gdb.out.find("Symbol doubled"), std::string::npos) << gdb.out;
  EXPECT_EQ(sh(q(stage / "bin/ozrun") + " " + q(prog) + " a b").status, 6);
}

// ozmos-strip takes strip's command lines and strips what a strip drops,
// symbols and debug information, keeping the layout: the program still
// runs and the binutils read it without complaint. What it cannot do it
// refuses, naming the option or the file, and leaves the file alone.
TEST_F(Toolchain, OzmosStripTakesStripsCommandLines) {
  write_file(dir / "debug.c",
             "#include <stdio.h>\nstatic int twice(int x) { return 2 * x; }\n"
             "int main(int argc, char** argv) { (void)argv; printf(\"%d\\n\", twice(argc)); "
             "return 0; }\n");
  write_file(dir / "notes.txt", "not an executable\n");
  const std::string cd = "cd " + q(dir) + " && ";
  ASSERT_EQ(sh(cd + q(stage / "bin/ozmos-cc") + " -g -O0 debug.c -o built", true).status, 0);
  ASSERT_NE(read_elf((dir / "built").string()).section(".debug_info"), nullptr);
  const host_test::Bytes built = host_test::read_bytes(dir / "built");
  struct Row {
    std::string args;
    std::vector<std::string> stripped;  // the copies of `built` the run must strip
    int status;
    std::string needle;  // a part of the output ("" for none at all)
  };
  const Row rows[] = {
      {"a", {"a"}, 0, ""},
      {"-s a", {"a"}, 0, ""},
      {"--strip-all a", {"a"}, 0, ""},
      {"-g a", {"a"}, 0, ""},
      {"--strip-debug a", {"a"}, 0, ""},
      {"--strip-unneeded a b", {"a", "b"}, 0, ""},
      {"-x -- a", {"a"}, 0, ""},
      {"-o other a", {}, 1, "ozmos-strip: -o: not supported"},
      {"-R .text a", {}, 1, "ozmos-strip: -R: not supported"},
      {"", {}, 1, "ozmos-strip: no input files"},
      {"notes.txt a", {"a"}, 1, "ozmos-strip: ozmos-finish-elf: notes.txt: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("ozmos-strip " + r.args);
    for (const char* copy : {"a", "b"}) {
      fs::copy_file(dir / "built", dir / copy, fs::copy_options::overwrite_existing);
      fs::permissions(dir / copy, fs::perms::owner_all);
    }
    Result got = sh(cd + q(stage / "bin/ozmos-strip") + " " + r.args, true);
    EXPECT_EQ(got.status, r.status);
    if (r.needle.empty())
      EXPECT_EQ(got.out, "");
    else
      EXPECT_NE(got.out.find(r.needle), std::string::npos) << got.out;
    EXPECT_EQ(host_test::read_file(dir / "notes.txt"), "not an executable\n");
    for (const char* copy : {"a", "b"}) {
      SCOPED_TRACE(copy);
      const fs::path path = dir / copy;
      const bool want_stripped =
          std::find(r.stripped.begin(), r.stripped.end(), copy) != r.stripped.end();
      if (!want_stripped) {
        EXPECT_EQ(host_test::read_bytes(path), built);
        continue;
      }
      ElfImage img = read_elf(path.string());
      EXPECT_EQ(layout_faults(img), NoFaults{});
      EXPECT_EQ(img.section(".symtab"), nullptr);
      EXPECT_EQ(img.section(".strtab"), nullptr);
      for (const ElfSection& s : img.sections) EXPECT_NE(s.name.rfind(".debug", 0), 0u) << s.name;
      EXPECT_NE(img.section(".ozmos.pkgmeta"), nullptr);
      EXPECT_EQ(tool_complaints(path.string()), "");
      Result run = sh(q(stage / "bin/ozrun") + " " + q(path) + " x y");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "6\n");
    }
  }
}

TEST_F(Toolchain, ConstructorsAreRefusedAtLinkTime) {
  write_file(dir / "ctor.cpp",
             "int f();\nint g = f();\nint f() { return 1; }\nint main() { return g; }\n");
  Result r = sh("cd " + q(dir) + " && " + q(stage / "bin/ozmos-c++") + " ctor.cpp -o ctor", true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("global constructors"), std::string::npos) << r.out;
}

// A host compiler without i386 support gets a plain explanation, not only
// the compiler's own error.
TEST_F(Toolchain, SaysSoWhenTheHostCompilerCannotBuild32BitCode) {
  write_file(dir / "no-m32",
             "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -m32 ] && exit 1; done\nexec g++ \"$@\"\n");
  fs::permissions(dir / "no-m32", fs::perms::owner_all);
  write_file(dir / "main.c", "int main(void) { return 0; }\n");
  Result r = sh("cd " + q(dir) + " && OZMOS_HOST_CC=" + q(dir / "no-m32") + " OZMOS_HOST_CXX=" +
                    q(dir / "no-m32") + " " + q(stage / "bin/ozmos-cc") + " main.c -o prog",
                true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("cannot build 32-bit i386 code"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "prog"));
}

TEST_F(Toolchain, InstalledSysrootIsCompleteAndRelocatable) {
  const fs::path prefix = dir / "P";
  ASSERT_EQ(sh("cmake --install " + q(BUILD_DIR) + " --prefix " + q(prefix), true).status, 0);
  for (const char* f : {"bin/ozrun",
                        "bin/ozmos-cc",
                        "bin/ozmos-c++",
                        "bin/ozmos-finish-elf",
                        "bin/ozmos-list-constructors",
                        "bin/ozmos-strip",
                        "bin/rei-encode",
                        "bin/frame-to-png",
                        "ozmos/include/stdio.h",
                        "ozmos/include/stdlib.h",
                        "ozmos/include/string.h",
                        "ozmos/include/unistd.h",
                        "ozmos/include/fcntl.h",
                        "ozmos/include/errno.h",
                        "ozmos/include/limits.h",
                        "ozmos/include/c++/cstdio",
                        "ozmos/include/c++/cstdlib",
                        "ozmos/include/c++/cstring",
                        "ozmos/include/c++/features.h",
                        "ozmos/lib/libc.a",
                        "ozmos/lib/crt0.o",
                        "ozmos/lib/user.ld",
                        "ozmos/lib/target-flags",
                        "ozmos/bin/pelvane",
                        "ozmos/bin/convert-all",
                        "ozmos/cmake/ozmos-toolchain.cmake"})
    EXPECT_TRUE(fs::exists(prefix / f)) << f;

  // The installed converter is stripped and still small enough for the
  // viewer's file system, with the same layout.
  EXPECT_LE(fs::file_size(prefix / "ozmos/bin/pelvane"), 12288u);
  ElfImage pelvane = read_elf((prefix / "ozmos/bin/pelvane").string());
  EXPECT_EQ(pelvane.section(".symtab"), nullptr);
  ASSERT_NE(pelvane.section(".ozmos.pkgmeta"), nullptr);
  EXPECT_EQ(layout_faults(pelvane), NoFaults{});
  EXPECT_EQ(tool_complaints((prefix / "ozmos/bin/pelvane").string()), "");
  Result usage = sh(q(prefix / "bin/ozrun") + " " + q(prefix / "ozmos/bin/pelvane"));
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "Usage: pelvane <input.rei> <output.frame>\n");

  // The tree still works after it has been moved elsewhere.
  const fs::path moved = dir / "moved";
  fs::rename(prefix, moved);
  write_file(dir / "hello.cpp", HELLO_CPP);
  ASSERT_EQ(
      sh("cd " + q(dir) + " && " + q(moved / "bin/ozmos-c++") + " hello.cpp -o hello", true).status,
      0);
  Result run = sh(q(moved / "bin/ozrun") + " " + q(dir / "hello") + " moved");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "hello moved 42\n");

  // The freestanding C headers, from the installed tree, describe i386.
  write_file(dir / "headers.c", C_HEADERS_PROGRAM);
  ASSERT_EQ(
      sh("cd " + q(dir) + " && " + q(moved / "bin/ozmos-cc") + " -Wall headers.c -o headers", true)
          .status,
      0);
  Result headers = sh(q(moved / "bin/ozrun") + " " + q(dir / "headers"));
  EXPECT_EQ(headers.status, 0);
  EXPECT_EQ(headers.out, C_HEADERS_OUTPUT);

  // A user's own CMake project, built with the toolchain file and run by
  // ctest, then installed stripped.
  fs::create_directory(dir / "proj");
  write_file(dir / "proj/hello.cpp", HELLO_CPP);
  write_file(dir / "proj/shapes.cpp", R"(#include <array>
#include <cstdio>
#include <new>
#include <type_traits>
struct Shape { virtual ~Shape() = default; virtual int sides() const = 0; };
struct Square : Shape { int sides() const override { return 4; } };
int main() {
  std::array<Shape*, 2> shapes{new Square, new Square};
  int total = 0;
  for (Shape* s : shapes) { total += s->sides(); delete s; }
  static_assert(std::is_polymorphic_v<Shape>);
  std::printf("shapes %d\n", total);
  return 0;
}
)");
  write_file(dir / "proj/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.20)\nproject(hello C CXX)\nenable_testing()\n"
             "set(CMAKE_CXX_STANDARD 20)\n"
             "add_executable(hello hello.cpp)\n"
             "add_test(NAME hello COMMAND hello cmake 0)\n"
             "set_tests_properties(hello PROPERTIES PASS_REGULAR_EXPRESSION \"hello cmake 42\")\n"
             "add_executable(shapes shapes.cpp)\n"
             "add_test(NAME shapes COMMAND shapes)\n"
             "set_tests_properties(shapes PROPERTIES PASS_REGULAR_EXPRESSION \"shapes 8\")\n"
             "target_compile_options(shapes PRIVATE -g)\n"
             "add_executable(macros macros.c)\n"
             "install(TARGETS hello shapes)\n");
  fs::copy_file(OZMOS_TARGET_MACROS_SOURCE, dir / "proj/macros.c");
  const std::string toolchain = q(moved / "ozmos/cmake/ozmos-toolchain.cmake");
  ASSERT_EQ(sh("cmake -S " + q(dir / "proj") + " -B " + q(dir / "proj/build") +
                   " -DCMAKE_TOOLCHAIN_FILE=" + toolchain,
               true)
                .status,
            0);
  ASSERT_EQ(sh("cmake --build " + q(dir / "proj/build"), true).status, 0);
  EXPECT_EQ(layout_faults(read_elf((dir / "proj/build/hello").string())), NoFaults{});
  Result ct = sh("ctest --test-dir " + q(dir / "proj/build") + " --output-on-failure", true);
  EXPECT_EQ(ct.status, 0) << ct.out;
  // The compilers the toolchain file gives name ozmos, not the host's Linux.
  Result macros = sh(q(moved / "bin/ozrun") + " " + q(dir / "proj/build/macros"));
  EXPECT_EQ(macros.status, 0);
  EXPECT_EQ(macros.out, "__ozmos__\n__STDC_NO_THREADS__\n__i386__\n");

  const fs::path installed = dir / "proj-installed";
  Result install = sh(
      "cmake --install " + q(dir / "proj/build") + " --prefix " + q(installed) + " --strip", true);
  ASSERT_EQ(install.status, 0) << install.out;
  ASSERT_NE(read_elf((dir / "proj/build/shapes").string()).section(".debug_info"), nullptr);
  struct Installed {
    const char* name;
    const char* args;
    const char* out;
  };
  for (const Installed& i : {Installed{"hello", " strip 0", "hello strip 42\n"},
                             Installed{"shapes", "", "shapes 8\n"}}) {
    SCOPED_TRACE(i.name);
    const fs::path exe = installed / "bin" / i.name;
    Result r = sh(q(moved / "bin/ozrun") + " " + q(exe) + i.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, i.out);
    ElfImage img = read_elf(exe.string());
    EXPECT_EQ(layout_faults(img), NoFaults{});
    EXPECT_EQ(img.section(".symtab"), nullptr);
    EXPECT_EQ(img.section(".debug_info"), nullptr);
    EXPECT_EQ(tool_complaints(exe.string()), "");
  }
}

}  // namespace
