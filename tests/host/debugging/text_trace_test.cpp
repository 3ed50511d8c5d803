// The readable trace of a fixed program: exact lines, the filter, the
// string limit, fault rules, the output file, timestamps and the summary;
// and the JSON trace unchanged beside it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace debug_test {
namespace {

using host_test::RunResult;

// 42 bytes without the terminating NUL: 6 up to the second \0, then 26 letters and 10 digits. That
// is the count read returns in the expected lines. The NULs and the \x10 byte are there to be
// shown as escapes, \x10 coming out in octal as \20.
constexpr char INPUT[] = "REI\0\x10\0ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// ozrun ARGS prog_trace_calls, in a fresh directory holding in.rei.
RunResult trace_run(const host_test::TempDir& dir, std::vector<std::string> args) {
  // The length is passed because the array holds NULs: built from the bare pointer, the string
  // would end after "REI".
  host_test::write_file(dir / "in.rei", std::string(INPUT, sizeof INPUT - 1));
  // ozrun goes in front and the program last, so that args stand where ozrun reads its own options
  // rather than after the program's name.
  args.insert(args.begin(), OZRUN_PATH);
  args.push_back(TRACE_CALLS_PROGRAM);
  // The program opens in.rei by a relative name, so it has to run in dir.
  return host_test::run_program(args, {"", dir.path(), std::nullopt});
}

// Calls in the order the program makes them, under the default string limit. The read shows that
// limit: 32 of its 42 bytes, the 6 leading ones and the alphabet, then "..." for the rest. Tests
// compare this text whole, so a change to the traced program's calls has to be made here too.
const std::string ALL_LINES =
    "open(\"in.rei\", O_RDONLY) = 3\n"
    "read(3, \"REI\\0\\20\\0ABCDEFGHIJKLMNOPQRSTUVWXYZ\"..., 64) = 42\n"
    "close(3) = 0\n"
    "close(-1) = -9 EBADF (Bad file descriptor)\n"
    "write(1, \"two\\tlines\\n\\\"quoted\\\"\\n\", 19) = 19\n"
    "ozmfs_stream_begin(\"out.frame\") = 0\n"
    "ozmfs_stream_write(0, \"REI\\0\\20\\0\", 6) = 6\n"
    "ozmfs_stream_end(0) = 0\n"
    "open(\"missing\", O_RDONLY) = -2 ENOENT (No such file or directory)\n"
    "_exit(42) = ?\n"
    "+++ exited with 42 +++\n";

// How the run ends, whatever services the lines show.
const std::string EXITED = "+++ exited with 42 +++\n";

// The read:max=2 case leaves out EXITED because the program's exit status follows the count it
// read: 2 bytes give status 2. Its string has no "..." since both bytes fit the limit, whereas -s0
// cuts all 6 bytes of the stream write and shows ""... instead.
TEST(TextTrace, ShowsEachCallAsALine) {
  struct Case {
    std::vector<std::string> args;
    std::string lines;
  } cases[] = {
      {{"--calls"}, ALL_LINES},
      {{"-e", "trace=read,close", "-s", "4"},
       "read(3, \"REI\\0\"..., 64) = 42\n"
       "close(3) = 0\n"
       "close(-1) = -9 EBADF (Bad file descriptor)\n" +
           EXITED},
      {{"-etrace=ozmfs_stream_write,5", "-s0"},  // a number names a service too
       "close(3) = 0\n"
       "close(-1) = -9 EBADF (Bad file descriptor)\n"
       "ozmfs_stream_write(0, \"\"..., 6) = 6\n" +
           EXITED},
      {{"-e", "open,_exit", "--fault", "open:when=2:ret=-13"},
       "open(\"in.rei\", O_RDONLY) = 3\n"
       "open(\"missing\", O_RDONLY) = -13 EACCES (Permission denied) (fault rule)\n"
       "_exit(42) = ?\n" +
           EXITED},
      {{"-e", "read", "--fault", "read:max=2"},
       "read(3, \"RE\", 64) = 2 (fault rule)\n+++ exited with 2 +++\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    host_test::TempDir dir;
    RunResult r = trace_run(dir, c.args);
    // Compared whole, so a line that the filter should have dropped fails the case as surely as a
    // missing one.
    EXPECT_EQ(r.err, c.lines);
    // The same in every case: filters and string limits change what is shown, not what the program
    // writes.
    EXPECT_EQ(r.out, "two\tlines\n\"quoted\"\n");
  }
}

TEST(TextTrace, GoesToTheFileNamedAndLeavesTheJsonTraceAsItIs) {
  host_test::TempDir plain_dir, both_dir;
  RunResult plain = trace_run(plain_dir, {"--trace", plain_dir / "calls.jsonl"});
  // No --calls here: -o alone is enough to turn the readable trace on.
  RunResult both =
      trace_run(both_dir, {"--trace", both_dir / "calls.jsonl", "-o", both_dir / "calls.txt"});
  EXPECT_EQ(both.status, 42);
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(host_test::read_file(both_dir / "calls.txt"), ALL_LINES);
  // Stack addresses differ from run to run; all else is the same.
  auto without_args = [](const std::string& json) {
    // Empties the whole list, so descriptors and lengths go along with the addresses:
    // "args":[3,64] becomes "args":[]. The remaining fields are still compared exactly.
    return std::regex_replace(json, std::regex("\"args\":\\[[0-9,]*\\]"), "\"args\":[]");
  };
  std::string json = host_test::read_file(plain_dir / "calls.jsonl");
  // Without this, two empty traces would compare equal and the test would pass.
  EXPECT_NE(json, "");
  EXPECT_EQ(without_args(host_test::read_file(both_dir / "calls.jsonl")), without_args(json));
}

// Lines are written as calls end, so the child's may come before the
// spawn that started it: each process's lines are checked in their order.
TEST(TextTrace, TellsTheLinesOfEachProcessApart) {
  // Texts of a vector are cut at -s bytes, as data is; paths are shown whole.
  RunResult r = host_test::run_program({OZRUN_PATH, "-s", "4096", TRACE_SPAWN_PROGRAM});
  EXPECT_EQ(r.status, 3);
  std::string parent, child;
  std::istringstream lines(r.err);
  // Whatever lacks the child's prefix counts as the parent's, so a stray line breaks the parent's
  // match below instead of being lost.
  for (std::string line; std::getline(lines, line);)
    (line.starts_with("[pid 2] ") ? child : parent) += line + "\n";
  EXPECT_EQ(child,
            "[pid 2] close(-2) = -9 EBADF (Bad file descriptor)\n[pid 2] _exit(3) = ?\n"
            "[pid 2] +++ exited with 3 +++\n");
  // The path goes into a regular expression, where a bare dot would match any character.
  const std::string spawned = std::regex_replace(TRACE_SPAWN_PROGRAM, std::regex("[.]"), "\\.");
  EXPECT_TRUE(std::regex_match(parent, std::regex("spawn\\(\"" + spawned + "\", \\[\"" + spawned +
                                                  "\", \"child\"\\], 2\\) = 2\n"
                                                  "waitpid\\(2, \\[3\\], 0\\) = 2\n"
                                                  "_exit\\(3\\) = \\?\n"
                                                  "\\+\\+\\+ exited with 3 \\+\\+\\+\n")))
      << parent;
}

TEST(TextTrace, StartsLinesWithTheTimeOfDay) {
  struct Case {
    const char* option;
    const char* prefix;
  } cases[] = {{"-t", "[0-9]{2}:[0-9]{2}:[0-9]{2} "},
               {"-tt", "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    host_test::TempDir dir;
    RunResult r = trace_run(dir, {c.option, "-e", "trace=close"});
    std::string p = c.prefix;
    // Matches the whole output, so the closing exit line must carry a time as well.
    EXPECT_TRUE(
        std::regex_match(r.err, std::regex(p + "close\\(3\\) = 0\n" + p +
                                           "close\\(-1\\) = -9 EBADF \\(Bad file descriptor\\)\n" +
                                           p + "\\+\\+\\+ exited with 42 \\+\\+\\+\n")))
        << r.err;
  }
}

// Times vary: the table's shape, names and counts are checked exactly
// (in the order of first call, which -S nothing keeps).
TEST(TextTrace, SummarisesCallsAndErrorsPerService) {
  const std::string head =
      "% time     seconds  usecs/call     calls    errors service\n"
      "------ ----------- ----------- --------- --------- ----------------\n";
  const std::string dashes =
      "------ ----------- ----------- --------- --------- ----------------\n";
  // A service without errors has a blank in that column, not a 0, so e is then a space.
  auto row = [&](const char* share, const char* name, int calls, int errors) {
    std::string e = errors ? std::to_string(errors) : std::string(" ");
    return std::string(share) + " +[0-9]+\\.[0-9]{6} +[0-9]+ +" + std::to_string(calls) + " +" + e +
           " " + name + "\n";
  };
  const char* share = " *[0-9]+\\.[0-9]{2}";
  host_test::TempDir dir;
  // The table starts the output: -c shows neither call lines nor the exit line. The total of 10
  // calls is 2+1+2+1+1+1+1+1, and its 2 errors are the open of "missing" and close(-1).
  RunResult summary = trace_run(dir, {"-c", "-S", "nothing"});
  EXPECT_TRUE(std::regex_match(
      summary.err,
      std::regex(head + row(share, "open", 2, 1) + row(share, "read", 1, 0) +
                 row(share, "close", 2, 1) + row(share, "write", 1, 0) +
                 row(share, "ozmfs_stream_begin", 1, 0) + row(share, "ozmfs_stream_write", 1, 0) +
                 row(share, "ozmfs_stream_end", 1, 0) + row(share, "_exit", 1, 0) + dashes +
                 row("100\\.00", "total", 10, 2))))
      << summary.err;

  // -C gives the lines and then the table. The filter governs both, so close alone makes up the
  // full 100.00 share and the total of 2 calls.
  RunResult filtered = trace_run(dir, {"-C", "-e", "trace=close"});
  EXPECT_TRUE(std::regex_match(
      filtered.err,
      std::regex("close\\(3\\) = 0\nclose\\(-1\\) = -9 EBADF \\(Bad file descriptor\\)\n"
                 "\\+\\+\\+ exited with 42 \\+\\+\\+\n" +
                 head + row("100\\.00", "close", 2, 1) + dashes + row("100\\.00", "total", 2, 1))))
      << filtered.err;
}

// For the bare -s and -o, what follows is the program's path that trace_run appends, which leaves
// no program to run.
TEST(TextTrace, RefusesOptionsItCannotMeanAnythingBy) {
  const std::vector<std::string> bad[] = {
      {"-e", "trace=nosuch"}, {"-e", "trace="}, {"-s", "many"}, {"-s"}, {"-o"},
      {"-o", "a", "-o", "b"},
  };
  for (const std::vector<std::string>& args : bad) {
    host_test::TempDir dir;
    RunResult r = trace_run(dir, args);
    EXPECT_EQ(r.status, 125) << args[0] << ": " << r.err;
    // Empty output shows that the program, which otherwise writes its two lines, did not get that
    // far.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace debug_test
