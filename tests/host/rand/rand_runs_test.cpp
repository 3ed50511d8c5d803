// A program that never calls srand seeds its generator itself, differently
// on every run: two runs of the same ozmos program under ozrun print
// different first results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/process.h"

namespace {

using RunResult = host_test::RunResult;

RunResult run_program() {
  const char* stage = std::getenv("OZMOS_STAGE");
  EXPECT_NE(stage, nullptr) << "OZMOS_STAGE is not set";
  const std::string ozrun = std::string(stage ? stage : "") + "/bin/ozrun";
  return host_test::run_program({ozrun, OZMOS_PROG_RAND_PRINT});
}

TEST(UnseededRand, DiffersFromRunToRun) {
  const std::regex line("([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n");
  RunResult first = run_program();
  RunResult second = run_program();
  for (const RunResult* r : {&first, &second}) {
    EXPECT_EQ(r->status, 0) << r->out << r->err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r->out, m, line)) << "output: \"" << r->out << "\"";
    for (int i = 1; i <= 4; ++i) EXPECT_LE(std::stoi(m[i].str()), 32767);
  }
  EXPECT_NE(first.out, second.out);
}

}  // namespace
