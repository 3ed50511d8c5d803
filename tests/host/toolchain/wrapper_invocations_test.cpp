// ozmos-cc/ozmos-c++ used the ways gcc is: queries answer and touch nothing,
// -x and standard input apply to the user's sources only, -E/-S/-c compile
// without linking, and a failing compile gives the compiler's status.
#include <gtest/gtest.h>

#include <regex>

#include "shell.h"
#include "support/elf_image.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using toolchain_test::q;
using toolchain_test::sh;
using toolchain_test::stage;

// Every file in the directory with its contents, to see that nothing was
// made or rewritten.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  // The result is compared as an ordered vector of name and content pairs, so an added, removed,
  // renamed or altered file makes two snapshots unequal. Only names and bytes count, not
  // timestamps.
  for (const std::string& name : host_test::list_dir(dir))
    files.emplace_back(name, host_test::read_file(dir / name));
  return files;
}

// GoogleTest builds a new fixture for each test, so tests never see each other's files; the rows
// inside one test do share the directory.
class Wrapper : public ::testing::Test {
 protected:
  // Must stay the first member: dir is initialised from it and cd from dir, in declaration order.
  host_test::TempDir scratch{"ozmos-wrapper"};
  const fs::path dir = scratch.path();
  // Relative names in a command land in the scratch directory, and the && keeps the wrapper from
  // running anywhere else if the cd fails.
  const std::string cd = "cd " + q(dir) + " && ";
  const std::string cc = q(stage / "bin/ozmos-cc");
  const std::string cxx = q(stage / "bin/ozmos-c++");
};

TEST_F(Wrapper, QueriesAnswerAndTouchNothing) {
  // An a.out lying about and a source are what a careless link would use.
  host_test::write_file(dir / "a.out", "not an executable\n");
  host_test::write_file(dir / "main.c", "int main(void) { return 0; }\n");
  struct Row {
    std::string args;
    // The pattern must cover the output from first to last character. A dot does not match a
    // newline in this regex grammar, hence (.|\n)* wherever several lines may stand.
    std::string shape;  // a regular expression the whole output matches
  };
  const Row rows[] = {
      {"--version", "(.|\n)*Free Software Foundation(.|\n)*"},
      {"--help", "Usage: (.|\n)*"},
      {"-v", "(.|\n)*gcc version [0-9](.|\n)*"},
      {"-dumpversion", "[0-9][0-9.]*\n"},
      {"-dumpmachine", "i386-ozmos\n"},
      {"-dumpmachine main.c -o prog", "i386-ozmos\n"},
      {"-print-sysroot", "\n?"},
      {"-print-file-name=libgcc.a", "/.*/32/libgcc.a\n"},
      {"-print-search-dirs", "install: (.|\n)*"},
      {"--version main.c", "(.|\n)*Free Software Foundation(.|\n)*"},
  };
  const auto before = snapshot(dir);
  // Ten queries through two wrappers make twenty runs, all held against the one snapshot taken
  // before the first.
  for (const std::string& wrapper : {cc, cxx}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(wrapper + " " + r.args);
      // The true argument brings the error output into got.out as well; gcc writes its -v text
      // there.
      host_test::RunResult got = sh(cd + wrapper + " " + r.args, true);
      EXPECT_EQ(got.status, 0) << got.out;
      EXPECT_TRUE(std::regex_match(got.out, std::regex(r.shape))) << got.out;
      // Checked after each run, not once at the end, so that the trace names the query that left
      // something behind.
      EXPECT_EQ(snapshot(dir), before);
    }
  }
}

TEST_F(Wrapper, LanguagesAndStandardInputApplyToTheUsersSourcesOnly) {
  // Valid only as C++ although the name ends in .c, so it builds only if -x c++ overrides the
  // suffix. It needs new and delete, so the link must bring in the C++ runtime too.
  host_test::write_file(dir / "cxx_in.c", R"(#include <cstdio>
#include <new>
struct Box { int v; explicit Box(int x) : v(x) {} };
int main() { Box* b = new Box(5); std::printf("c++ from a .c file %d\n", b->v); delete b; return 2; }
)");
  struct Row {
    std::string command;
    std::string stdin_text;
    std::string out;
    int status;
  };
  const Row rows[] = {
      {cc + " -x c - -o prog",
       "#include <stdio.h>\nint main(void) { puts(\"c from stdin\"); return 3; }\n",
       "c from stdin\n", 3},
      {cxx + " -x c - -o prog",
       "#include <stdio.h>\nint main(void) { puts(\"c via ozmos-c++\"); return 0; }\n",
       "c via ozmos-c++\n", 0},
      {cc + " -x c++ cxx_in.c -o prog", "", "c++ from a .c file 5\n", 2},
      {cxx + " -x c++ - -o prog",
       "#include <cstdio>\nint main() { std::puts(\"c++ from stdin\"); return 0; }\n",
       "c++ from stdin\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // Without this, a build that wrote nothing could pass by running the previous row's program.
    fs::remove(dir / "prog");
    host_test::RunResult built = sh(cd + r.command, true, r.stdin_text);
    // Stops the whole test on a failed build, since there would be no program to run.
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(built.out, "");
    host_test::RunResult run = sh(q(stage / "bin/ozrun") + " " + q(dir / "prog"));
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.status, r.status);
  }
}

TEST_F(Wrapper, CompileOnlyModesMakeNoExecutable) {
  host_test::write_file(dir / "part.c",
                        "#include <limits.h>\nint biggest(void) { return INT_MAX; }\n");
  struct Row {
    std::string args;
    std::string made;       // the file the run leaves, or "" for standard output
    std::string out_shape;  // what standard output (with errors) matches
  };
  // The -E row wants INT_MAX already replaced by 0x7fffffff, which shows that limits.h was found
  // and expanded. An empty shape demands complete silence.
  const Row rows[] = {
      {"-E part.c", "", "(.|\n)*int biggest\\(void\\) \\{ return 0x7fffffff; \\}(.|\n)*"},
      {"-S part.c", "part.s", ""},
      {"-S part.c -o other.s", "other.s", ""},
      {"-c part.c", "part.o", ""},
      {"-M part.c", "", "part.o: part.c(.|\n)*limits.h(.|\n)*"},
      {"-fsyntax-only part.c", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    // Clears what the previous row made, so the listing below shows this row's output alone.
    for (const std::string& name : host_test::list_dir(dir))
      if (name != "part.c") fs::remove(dir / name);
    host_test::RunResult got = sh(cd + cc + " " + r.args, true);
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_TRUE(std::regex_match(got.out, std::regex(r.out_shape))) << got.out;
    std::vector<std::string> want = {"part.c"};
    if (!r.made.empty()) want.push_back(r.made);
    // The listing is expected in sorted order: for other.s, want starts as part.c, other.s and
    // becomes other.s, part.c.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(host_test::list_dir(dir), want);
  }
  // -c makes an i386 object, not an executable.
  ASSERT_EQ(sh(cd + cc + " -c part.c").status, 0);
  // The object is compiled afresh just above because the loop removed the one from its own -c row.
  ElfImage obj = read_elf((dir / "part.o").string());
  EXPECT_EQ(obj.header.e_type, ET_REL);
  EXPECT_EQ(obj.header.e_machine, EM_386);
}

TEST_F(Wrapper, FailuresGiveTheCompilersStatusAndNameTheWrapper) {
  host_test::write_file(dir / "bad.c", "int main(void) { return missing; }\n");
  host_test::write_file(dir / "main.c", "int main(void) { return 0; }\n");
  struct Row {
    std::string args;
    int status;
    std::string needle;  // a part of the output
  };
  // The first two rows fail in the compiler and look for its diagnostic; the last two use a valid
  // source, so the failure comes from the option and the message carries the wrapper's name.
  const Row rows[] = {
      {"bad.c -o prog", 1, "undeclared"},
      {"-c bad.c", 1, "undeclared"},
      {"", 1, "no input files"},
      {"main.c -o prog --package 'a b'", 1, "ozmos-cc: package name 'a b'"},
      {"-shared main.c -o prog", 1, "ozmos-cc: -shared:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    host_test::RunResult got = sh(cd + cc + " " + r.args, true);
    EXPECT_EQ(got.status, r.status);
    EXPECT_NE(got.out.find(r.needle), std::string::npos) << got.out;
    // No row may leave a program, so nothing has to be cleared between rows.
    EXPECT_FALSE(fs::exists(dir / "prog"));
    EXPECT_FALSE(fs::exists(dir / "bad.o"));
  }
}

}  // namespace
