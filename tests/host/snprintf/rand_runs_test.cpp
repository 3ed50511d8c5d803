// A program that never calls srand seeds its generator itself, differently
// on every run: two runs of the same ozmos program under ozrun print
// different first results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

struct run_result {
  std::string output;
  int status;
};

run_result run_program() {
  const char* stage = std::getenv("OZMOS_STAGE");
  EXPECT_NE(stage, nullptr) << "OZMOS_STAGE is not set";
  std::string command = std::string("'") + (stage ? stage : "") + "/bin/ozrun' '" OZMOS_PROG_RAND_PRINT "'";
  run_result r{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, n);
  r.status = pclose(pipe);
  return r;
}

TEST(UnseededRand, DiffersFromRunToRun) {
  const std::regex line("([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n");
  run_result first = run_program();
  run_result second = run_program();
  for (const run_result* r : {&first, &second}) {
    EXPECT_EQ(r->status, 0) << r->output;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r->output, m, line)) << "output: \"" << r->output << "\"";
    for (int i = 1; i <= 4; ++i) EXPECT_LE(std::stoi(m[i].str()), 32767);
  }
  EXPECT_NE(first.output, second.output);
}

}  // namespace
