// A failed assert writes "file:line: function: assertion failed: expression"
// on standard output and ends the program with status 1; with NDEBUG the
// expression is not evaluated at all.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/process.h"

namespace {

host_test::RunResult run(const char* program) {
  return host_test::run_program({host_test::staged("bin/ozrun"), program});
}

TEST(Assert, FailureNamesFileLineFunctionAndExpression) {
  host_test::RunResult r = run(OZMOS_PROG_ASSERT);
  EXPECT_EQ(r.status, 1) << r.err;
  std::smatch m;
  const std::regex first("failing assertion on line ([0-9]+)\n");
  ASSERT_TRUE(std::regex_search(r.out, m, first)) << r.out;
  std::string expected = "failing assertion on line " + m[1].str() + "\n" +
                         OZMOS_PROG_ASSERT_SOURCE ":" + m[1].str() +
                         ": main: assertion failed: count_call() == 1 && \"calls counted\"\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(Assert, NdebugEvaluatesNothing) {
  host_test::RunResult r = run(OZMOS_PROG_ASSERT_NDEBUG);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("failing assertion on line [0-9]+\nafter it, 0 calls\n")))
      << r.out;
}

}  // namespace
