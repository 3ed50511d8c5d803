// The format check as users meet it: ozmos-cc, ozmos-c++ and the CMake
// toolchain file of an installed tree report each call's format against the
// grammar of the engine it reaches (call_tables.cpp), and nothing else; the
// -W options of the group work as gcc's do; and the objects are the same
// with the check and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "call_tables.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using format_check_test::CallRow;
using format_check_test::CALLS_FIRST_LINE;
using host_test::RunResult;

const fs::path STAGE = OZMOS_STAGE_DIR;
const fs::path BUILD_DIR = OZMOS_BUILD_DIR;
const fs::path SOURCE_DIR = OZMOS_SOURCE_DIR;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A shell command with both streams captured, in the C locale (plain
// quotes in the compiler's messages).
RunResult sh(const std::string& command) {
  return host_test::run_program({"/bin/sh", "-c", "export LC_ALL=C; " + command + " 2>&1"});
}

struct Diagnostic {
  std::string file;
  int line;
  int column;
  std::string kind;  // "warning" or "error"
  std::string message;
  std::string group;  // "-Wozmos-format", "-Werror=ozmos-format", or "" for any other
};

// The compiler's diagnostics in an output (-fdiagnostics-plain-output).
std::vector<Diagnostic> diagnostics_in(const std::string& output) {
  static const std::regex line_re(
      R"(^(.*):([0-9]+):([0-9]+): (warning|error): (.*?)( \[(-W[^\]]*)\])?$)");
  std::vector<Diagnostic> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_re)) continue;
    std::string group = m[7];
    if (group != "-Wozmos-format" && group != "-Werror=ozmos-format") group.clear();
    found.push_back({fs::path(m[1].str()).filename().string(), std::stoi(m[2]), std::stoi(m[3]),
                     m[4], group.empty() ? m[0].str() : m[5].str(), group});
  }
  return found;
}

// The C front end spells a pointer type 'int *', the C++ one 'int*'.
std::string pointer_spacing_dropped(std::string message) {
  for (size_t at; (at = message.find(" *")) != std::string::npos;) message.erase(at, 1);
  return message;
}

// Checks the diagnostics about `file` against the table it was made from:
// each row's line carries exactly the row's messages at their columns, and
// nothing else (no other warning at all) is said.
void expect_table_diagnostics(const std::vector<CallRow>& rows, const std::string& file,
                              const std::vector<Diagnostic>& all) {
  std::vector<Diagnostic> mine;
  for (const Diagnostic& d : all) {
    if (d.file != file) continue;
    EXPECT_EQ(d.group, "-Wozmos-format") << d.message;
    EXPECT_EQ(d.kind, "warning") << d.message;
    mine.push_back(d);
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    const CallRow& row = rows[k];
    SCOPED_TRACE(file + ": " + row.call);
    const std::string line_text = "  " + row.call + ";";
    std::multiset<std::pair<int, std::string>> want, got;
    for (const auto& e : row.expect) {
      const size_t at = line_text.find(e.at);
      ASSERT_NE(at, std::string::npos) << "the table's column text " << e.at;
      want.insert({static_cast<int>(at) + 1, pointer_spacing_dropped(e.message)});
    }
    for (const Diagnostic& d : mine)
      if (d.line == CALLS_FIRST_LINE + static_cast<int>(k))
        got.insert({d.column, pointer_spacing_dropped(d.message)});
    EXPECT_EQ(got, want);
  }
  for (const Diagnostic& d : mine) {
    EXPECT_GE(d.line, CALLS_FIRST_LINE) << d.message;
    EXPECT_LT(d.line, CALLS_FIRST_LINE + static_cast<int>(rows.size())) << d.message;
  }
}

struct Table {
  const char* name;
  const std::vector<CallRow>* rows;
};
const Table TABLES[] = {{"stream_printf", &format_check_test::STREAM_PRINTF_CALLS},
                        {"buffer_printf", &format_check_test::BUFFER_PRINTF_CALLS},
                        {"scan", &format_check_test::SCAN_CALLS}};

// The tree installed once for the whole group, as users have it.
class FormatCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_installed = new host_test::TempDir("ozmos-format-check-prefix");
    RunResult r = sh("cmake --install " + q(BUILD_DIR) + " --prefix " + q(s_installed->path()));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  static void TearDownTestSuite() {
    delete s_installed;
    s_installed = nullptr;
  }
  static fs::path prefix() { return s_installed->path(); }

  host_test::TempDir scratch{"ozmos-format-check"};
  const fs::path dir = scratch.path();
  const std::string cd = "cd " + q(dir) + " && ";
  const std::string cc = q(prefix() / "bin/ozmos-cc");
  const std::string cxx = q(prefix() / "bin/ozmos-c++");
  static const std::string& warnings() {
    static const std::string flags = " -Wall -Wextra -Wformat=2 -fdiagnostics-plain-output";
    return flags;
  }

 private:
  static host_test::TempDir* s_installed;
};
host_test::TempDir* FormatCheck::s_installed = nullptr;

TEST_F(FormatCheck, TablesThroughTheWrappers) {
  struct Compiler {
    std::string command;
    const char* extension;
  };
  for (const Compiler& compiler : {Compiler{cc, ".c"}, Compiler{cxx, ".cpp"}}) {
    for (const Table& table : TABLES) {
      const std::string file = std::string(table.name) + compiler.extension;
      SCOPED_TRACE(compiler.command + " " + file);
      host_test::write_file(dir / file, format_check_test::calls_source(*table.rows));
      RunResult r = sh(cd + compiler.command + warnings() + " -c " + file + " -o out.o");
      EXPECT_EQ(r.status, 0) << r.out;
      expect_table_diagnostics(*table.rows, file, diagnostics_in(r.out));
    }
  }
}

TEST_F(FormatCheck, TablesThroughTheToolchainFile) {
  fs::create_directory(dir / "proj");
  std::string sources;
  for (const Table& table : TABLES) {
    host_test::write_file(dir / "proj" / (std::string(table.name) + ".c"),
                          format_check_test::calls_source(*table.rows));
    sources += std::string(" ") + table.name + ".c";
  }
  host_test::write_file(dir / "proj/CMakeLists.txt",
                        "cmake_minimum_required(VERSION 3.20)\nproject(calls C)\n"
                        "add_compile_options(" +
                            warnings() + ")\nadd_library(calls OBJECT" + sources + ")\n");
  RunResult configured =
      sh("cmake -S " + q(dir / "proj") + " -B " + q(dir / "proj/build") +
         " -DCMAKE_TOOLCHAIN_FILE=" + q(prefix() / "ozmos/cmake/ozmos-toolchain.cmake"));
  ASSERT_EQ(configured.status, 0) << configured.out;
  RunResult built = sh("cmake --build " + q(dir / "proj/build"));
  ASSERT_EQ(built.status, 0) << built.out;
  const std::vector<Diagnostic> found = diagnostics_in(built.out);
  for (const Table& table : TABLES)
    expect_table_diagnostics(*table.rows, std::string(table.name) + ".c", found);
}

// The group's options, alone and in sequence, as gcc treats any warning
// group: the last of -W/-Wno- decides whether it speaks, -Werror= and
// -Wno-error= whether it is an error, over -Werror; -w silences it.
TEST_F(FormatCheck, GroupOptionsWorkAsGccs) {
  host_test::write_file(dir / "new_user.c",
                        "#include <stdio.h>\n"
                        "int main(void) {\n"
                        "  double x = 1.5;\n"
                        "  printf(\"%5.2f\\n\", x);\n"
                        "  return 0;\n"
                        "}\n");
  const std::string said =
      "'%5.2f': printf has no floating point: it prints '%f' and takes no argument";
  enum class Outcome { SILENT, WARNING, ERROR };
  struct Row {
    std::string flags;
    Outcome outcome;
  };
  const Row rows[] = {
      {"", Outcome::WARNING},
      {"-Wozmos-format", Outcome::WARNING},
      {"-Wno-ozmos-format", Outcome::SILENT},
      {"-Wno-ozmos-format -Wozmos-format", Outcome::WARNING},
      {"-Wozmos-format -Wno-ozmos-format", Outcome::SILENT},
      {"-Werror=ozmos-format", Outcome::ERROR},
      {"-Werror", Outcome::ERROR},
      {"-Werror -Wno-error=ozmos-format", Outcome::WARNING},
      {"-Werror=ozmos-format -Wno-error=ozmos-format", Outcome::WARNING},
      {"-Wno-error=ozmos-format -Werror=ozmos-format", Outcome::ERROR},
      {"-Wno-ozmos-format -Werror=ozmos-format", Outcome::ERROR},
      {"-Werror=ozmos-format -Wno-ozmos-format", Outcome::SILENT},
      {"-w", Outcome::SILENT},
  };
  for (const std::string& compiler : {cc, cxx}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(compiler + " " + r.flags);
      fs::remove(dir / "new_user");
      RunResult got = sh(cd + compiler + " -fdiagnostics-plain-output " + r.flags +
                         " -x c new_user.c -o new_user");
      const std::vector<Diagnostic> found = diagnostics_in(got.out);
      if (r.outcome == Outcome::SILENT) {
        EXPECT_EQ(got.out, "");
      } else {
        ASSERT_EQ(found.size(), 2u) << got.out;
        const bool error = r.outcome == Outcome::ERROR;
        EXPECT_EQ(found[0].line, 4);
        EXPECT_EQ(found[0].column, 11);
        EXPECT_EQ(found[0].message, said);
        for (const Diagnostic& d : found) {
          EXPECT_EQ(d.kind, error ? "error" : "warning") << got.out;
          EXPECT_EQ(d.group, error ? "-Werror=ozmos-format" : "-Wozmos-format") << got.out;
        }
      }
      EXPECT_EQ(got.status, r.outcome == Outcome::ERROR ? 1 : 0) << got.out;
      EXPECT_EQ(fs::exists(dir / "new_user"), r.outcome != Outcome::ERROR);
    }
  }
}

// A stand-in host compiler that drops the plugin's options and runs the
// real one, `$REAL`: the wrappers' command without the check, all else the
// same.
fs::path write_compiler_without_check(const fs::path& dir) {
  const fs::path script = dir / "no-check";
  host_test::write_file(script,
                        "#!/bin/sh\n"
                        "for a in \"$@\"; do\n"
                        "  shift\n"
                        "  case \"$a\" in -fplugin=*|-fplugin-arg-*) ;; *) set -- \"$@\" \"$a\" ;; "
                        "esac\n"
                        "done\n"
                        "exec \"$REAL\" \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Without the plugin the header falls back on gcc's ISO format attribute,
// the only check there is then.
TEST_F(FormatCheck, WithoutThePluginGccsFormatAttributeStays) {
  const fs::path no_check = write_compiler_without_check(dir);
  host_test::write_file(dir / "iso.c",
                        "#include <stdio.h>\n"
                        "int main(void) { printf(\"%d\\n\", \"text\"); return 0; }\n");
  RunResult r = sh(cd + "REAL=gcc OZMOS_HOST_CC=" + q(no_check) + " " + cc +
                   " -Wall -fdiagnostics-plain-output -c iso.c -o iso.o");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<Diagnostic> found = diagnostics_in(r.out);
  ASSERT_EQ(found.size(), 1u) << r.out;
  EXPECT_EQ(found[0].group, "");
  EXPECT_NE(found[0].message.find("[-Wformat=]"), std::string::npos) << r.out;
}

// The check reads the program and changes nothing in it: every object is
// the same byte for byte when the plugin is not loaded, with and without
// debug information.
TEST_F(FormatCheck, ObjectsAreTheSameWithoutTheCheck) {
  const fs::path no_check = write_compiler_without_check(dir);
  // Calls that pass and calls that warn, and the project's own code.
  std::vector<fs::path> sources;
  for (const Table& table : TABLES) {
    const fs::path file = dir / (std::string(table.name) + ".c");
    host_test::write_file(file, format_check_test::calls_source(*table.rows));
    sources.push_back(file);
  }
  for (const char* sub : {"runtime/stdio", "converter", "examples"})
    for (const fs::directory_entry& e : fs::directory_iterator(SOURCE_DIR / sub))
      if (e.path().extension() == ".cpp" || e.path().extension() == ".c")
        sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  ASSERT_GT(sources.size(), 20u);

  const std::string without =
      "OZMOS_HOST_CC=" + q(dir / "no-check") + " OZMOS_HOST_CXX=" + q(dir / "no-check");
  for (const char* level : {"-O2", "-O0 -g", "-Os -g"}) {
    for (const fs::path& source : sources) {
      SCOPED_TRACE(std::string(level) + " " + source.string());
      const std::string compiler = source.extension() == ".c" ? cc : cxx;
      const std::string real = source.extension() == ".c" ? "gcc" : "g++";
      const std::string args = std::string(" ") + level + " -I " + q(source.parent_path()) +
                               " -I " + q(SOURCE_DIR / "runtime") + " -c " + q(source);
      RunResult with = sh(cd + compiler + args + " -o with.o");
      ASSERT_EQ(with.status, 0) << with.out;
      RunResult plain =
          sh(cd + "REAL=" + real + " " + without + " " + compiler + args + " -o without.o");
      ASSERT_EQ(plain.status, 0) << plain.out;
      EXPECT_EQ(host_test::read_bytes(dir / "with.o"), host_test::read_bytes(dir / "without.o"));
    }
  }
}

}  // namespace
