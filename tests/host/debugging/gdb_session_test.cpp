// The real gdb, in batch mode, against ozrun --gdb and ozmos programs built
// with -g: what a user does in a session, and what they must see.
#include <gtest/gtest.h>

#include <regex>

#include "debug_harness.h"
#include "support/files.h"
#include "support/trace.h"

namespace debug_test {
namespace {

struct Expectation {
  const char* what;
  const char* pattern;  // searched for in gdb's output
};

void expect_all(const std::string& output, const std::vector<Expectation>& expected) {
  for (const Expectation& e : expected)
    EXPECT_TRUE(std::regex_search(output, std::regex(e.pattern)))
        << e.what << ": no match for /" << e.pattern << "/ in:\n"
        << output;
}

// A walk through prog_debug_walk run with "hello", and what gdb must show.
const char WALK_COMMANDS[] =
    "break main\n"
    "break scaled\n"
    "continue\n"
    "print argc\n"
    "print argv[1]\n"
    "next\n"
    "next\n"
    "step\n"
    "finish\n"
    "watch g_counter\n"
    "continue\n"
    "print total\n"
    "delete 3\n"
    "continue\n"
    "finish\n"
    "print $st0\n"
    "info registers\n"
    "continue\n";

const std::vector<Expectation> WALK_SEEN = {
    {"held at the entry", "in _start \\(\\)"},
    {"stops at main", "Breakpoint 1, main \\(argc=2, argv=0x[0-9a-f]+\\) at .*prog_debug_walk.c"},
    {"argc", "\\$1 = 2\n"},
    {"argv[1]", "\\$2 = 0x[0-9a-f]+ \"hello\"\n"},
    {"next reaches the loop body", "\n[0-9]+\t +total \\+= square\\(i\\);\nsquare"},
    {"step enters the helper", "square \\(x=0\\) at .*prog_debug_walk.c"},
    {"finish returns to the caller with the value",
     "\n0x[0-9a-f]+ in main \\([^\n]*\n[0-9]+\t[^\n]*\nValue returned is \\$3 = 0\n"},
    {"a hardware watchpoint", "Hardware watchpoint 3: g_counter"},
    {"the watchpoint fires on the change", "Old value = 0\nNew value = 1\n"},
    {"a local", "\\$4 = 1\n"},
    {"stops at the function", "Breakpoint 2, scaled \\(v=1.5\\)"},
    {"an x87 result", "Value returned is \\$5 = 4.5\n"},
    {"st0 holds it", "\\$6 = 4.5\n"},
    {"general registers", "\neax +0x[0-9a-f]+ +-?[0-9]+\n"},
    {"eip names the code", "\neip +0x[0-9a-f]+ +0x[0-9a-f]+ <main\\+[0-9]+>\n"},
    {"eflags decoded", "\neflags +0x[0-9a-f]+ +\\[ .*\\]\n"},
    {"the end", "exited with code 04\\]"},
};

TEST(GdbSession, BreaksStepsWatchesAndSeesTheExitStatus) {
  DebuggedRun run({}, DEBUG_WALK_PROGRAM, {"hello"});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  std::string output = run_gdb(DEBUG_WALK_PROGRAM, run.port(), WALK_COMMANDS);
  RunResult ended = run.finish();
  expect_all(output, WALK_SEEN);
  EXPECT_EQ(ended.status, 4) << ended.err;
  EXPECT_EQ(ended.out, "5 hello\n");
}

// gdb's pipe form, `target remote | ozrun --gdb - PROGRAM`: no port at all,
// the same session; the program's output comes on ozrun's standard error,
// which gdb shows.
TEST(GdbSession, ThePipeFormServesTheSameSession) {
  std::string output = run_gdb_over_pipe(DEBUG_WALK_PROGRAM, {"hello"}, WALK_COMMANDS);
  expect_all(output, WALK_SEEN);
  EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)5 hello\n"))) << output;
  EXPECT_FALSE(std::regex_search(output, std::regex("waiting for gdb"))) << output;
}

TEST(GdbSession, ANullPointerWriteStopsAtItsLineWithABacktraceToStart) {
  DebuggedRun run({}, DEBUG_FAULT_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  std::string output = run_gdb(DEBUG_FAULT_PROGRAM, run.port(),
                               "set backtrace past-main on\n"
                               "continue\n"
                               "bt\n"
                               "continue\n");
  RunResult ended = run.finish();
  expect_all(
      output,
      {
          {"the fault", "Program received signal SIGSEGV, Segmentation fault."},
          {"at the line", "poke \\(where=0x0\\) at .*prog_debug_fault.c:3\n3\t  \\*where = 42;"},
          {"backtrace",
           "#0 +(0x[0-9a-f]+ in )?poke \\(where=0x0\\)[^\n]*\n#1 +0x[0-9a-f]+ in main "
           "\\([^\n]*\n#2 +0x[0-9a-f]+ in _start \\(\\)\n"},
          {"then the signal ends it", "Program terminated with signal SIGSEGV"},
      });
  EXPECT_FALSE(std::regex_search(output, std::regex("\n#3 "))) << output;
  EXPECT_EQ(ended.status, 128 + 11) << ended.err;
}

// Breakpoints are in the code only while the program runs: a service call
// that reads code bytes sees the program's own, in its output and in the
// JSON trace; a step over int 0x80 has the call carried out once.
TEST(GdbSession, ServicesSeeTheProgramsOwnCodeAndAStepCarriesOutTheCall) {
  host_test::TempDir dir;
  RunResult plain = host_test::run_program({OZRUN_PATH, DEBUG_CODE_PROGRAM});
  ASSERT_EQ(plain.status, 4) << plain.err;

  DebuggedRun run({"--trace", dir / "trace.jsonl"}, DEBUG_CODE_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  std::string output = run_gdb(DEBUG_CODE_PROGRAM, run.port(),
                               "break *probe\n"
                               "break main\n"
                               "continue\n"
                               "continue\n"
                               "delete\n"
                               "break raw_write\n"
                               "continue\n"
                               "while *(unsigned char*)$pc != 0xcd\n"
                               "  stepi\n"
                               "end\n"
                               "stepi\n"
                               "print $eax\n"
                               "continue\n");
  RunResult ended = run.finish();
  expect_all(output, {
                         {"the code breakpoint", "Breakpoint 1, (0x[0-9a-f]+ in )?probe \\(\\)"},
                         {"the service's result after the step", "\\$1 = 4\n"},
                         {"the end", "exited with code 04\\]"},
                     });
  EXPECT_EQ(ended.out, plain.out);
  EXPECT_EQ(ended.status, 4);
  std::vector<host_test::TraceCall> writes =
      host_test::calls_named(host_test::read_trace(dir / "trace.jsonl"), "write");
  ASSERT_FALSE(writes.empty());
  // The first write's data: the 16 code bytes at probe, as the plain run wrote them.
  std::string code = plain.out.substr(0, 16);
  EXPECT_EQ(writes[0].data, host_test::Bytes(code.begin(), code.end()));
}

}  // namespace
}  // namespace debug_test
