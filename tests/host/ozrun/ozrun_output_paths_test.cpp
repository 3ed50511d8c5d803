// writefile and the ozmfs streams against every kind of thing that can stand
// at the output path (the shared table in support/output_path_cases.h):
// each case runs both services on "out" and compares the whole tree
// afterwards with the tree before, so that the bytes must land exactly where
// the case says and nothing else may change.
#include <gtest/gtest.h>

#include "ozrun_harness.h"
#include "support/output_path_cases.h"

using namespace ozrun_test;
using host_test::OutputPathCase;
using host_test::PreparedOutput;
using host_test::snapshot_tree;
using host_test::tree_differences;

namespace {

const std::string ACTIONS = OZ_ACTIONS_PROGRAM;

// Results of the named services in a trace, in call order.
std::vector<long long> results_of(const std::vector<Json>& lines,
                                  std::initializer_list<std::string> names) {
  std::vector<long long> out;
  for (const Json& l : lines) {
    const Json* name = l.get("name");
    const Json* ret = l.get("ret");
    if (!name || !ret) continue;
    for (const std::string& n : names)
      if (name->text == n) out.push_back(ret->number_value);
  }
  return out;
}

// The stream is begun, given "DA" and "TA", and ended; a failed write ends
// it at once, and its end then reports -5.
std::vector<long long> stream_results(const OutputPathCase& c) {
  if (c.open_result) return {c.open_result};
  if (c.write_result) return {0, c.write_result, -5};
  return {0, 2, 2, 0};
}

void run_case(const OutputPathCase& c, bool by_stream) {
  SCOPED_TRACE(std::string(c.name) + (by_stream ? ", streams" : ", writefile"));
  PreparedOutput prepared(c);
  TempDir traces;
  std::vector<std::string> args{"--trace", traces / "trace"};
  if (c.confined) args.insert(args.end(), {"--root", prepared.layout().root});
  args.push_back(ACTIONS);
  if (by_stream)
    args.insert(args.end(), {"stream", "out", "DA", "TA"});
  else
    args.insert(args.end(), {"writefile", "out", "DATA"});
  RunResult r = run_ozrun(args, {"", prepared.layout().root, 022});
  std::vector<Json> trace = parse_trace_lines(read_file(traces / "trace"));

  bool ok = c.open_result == 0 && c.write_result == 0;
  if (by_stream) {
    EXPECT_EQ(results_of(trace, {"ozmfs_stream_begin", "ozmfs_stream_write", "ozmfs_stream_end"}),
              stream_results(c));
    EXPECT_EQ(r.status, c.open_result ? 2 : ok ? 0 : 1) << r.err;
  } else {
    EXPECT_EQ(results_of(trace, {"writefile"}),
              std::vector<long long>{c.open_result ? c.open_result : c.write_result});
    EXPECT_EQ(r.status, ok ? 0 : 1) << r.err;
  }
  EXPECT_EQ(tree_differences(prepared.expected_after("DATA"), snapshot_tree(prepared.layout().top)),
            std::vector<std::string>{});
  EXPECT_EQ(prepared.fifo_bytes(), c.fifo ? "DATA" : "");
}

}  // namespace

TEST(ozrunOutputPaths, EveryKindOfPathForWritefileAndStreams) {
  for (const OutputPathCase& c : host_test::output_path_cases()) {
    if (c.needs_device) continue;
    for (bool by_stream : {false, true}) run_case(c, by_stream);
  }
}

TEST(ozrunOutputPaths, DeviceNodesAreWrittenInPlace) {
  std::string why;
  if (!host_test::device_nodes_work(why)) GTEST_SKIP() << why;
  for (const OutputPathCase& c : host_test::output_path_cases()) {
    if (!c.needs_device) continue;
    for (bool by_stream : {false, true}) run_case(c, by_stream);
  }
}
