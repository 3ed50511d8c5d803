// The frame writer's output path under ozrun, for every kind of thing that
// can stand there (the shared table in support/output_path_cases.h): the
// frame lands where a native write would put it, and nothing else changes.
#include <gtest/gtest.h>

#include "support.h"
#include "support/output_path_cases.h"

namespace pelvane_test {
namespace {

using host_test::FileTree;
using host_test::OutputPathCase;
using host_test::PreparedOutput;
using host_test::snapshot_tree;
using host_test::tree_differences;

const Bytes PIXELS = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
const Bytes IMAGE = rei(2, 2, 3, 0, PIXELS);
const Bytes FRAME = frame(2, 2, words_of(PIXELS, 3));
const std::string FRAME_TEXT(FRAME.begin(), FRAME.end());
const std::string WRITE_FAILED = "pelvane: frame write failed (out)\n";

// The input sits in the root, beside the output, and must stay as it is.
void expect_tree(const PreparedOutput& prepared, FileTree expected) {
  FileTree after = snapshot_tree(prepared.layout().top);
  auto input = after.find("root/in.rei");
  ASSERT_NE(input, after.end());
  EXPECT_EQ(input->second.content, std::string(IMAGE.begin(), IMAGE.end()));
  expected["root/in.rei"] = input->second;
  EXPECT_EQ(tree_differences(expected, after), std::vector<std::string>{});
}

void run_case(const OutputPathCase& c) {
  SCOPED_TRACE(c.name);
  PreparedOutput prepared(c);
  write_bytes(prepared.layout().in("in.rei"), IMAGE);
  std::vector<std::string> options;
  if (c.confined) options = {"--root", prepared.layout().root};
  RunResult r = run_pelvane_in(prepared.layout().root, options, {"in.rei", "out"});
  bool ok = c.open_result == 0 && c.write_result == 0;
  EXPECT_EQ(r.status, ok ? 0 : 1) << r.err;
  EXPECT_EQ(r.out, ok ? "" : WRITE_FAILED);
  expect_tree(prepared, prepared.expected_after(FRAME_TEXT));
  EXPECT_EQ(prepared.fifo_bytes(), c.fifo ? FRAME_TEXT : "");
}

TEST(PelvaneOutputPaths, FrameGoesWhereANativeWriteWouldPutIt) {
  for (const OutputPathCase& c : host_test::output_path_cases())
    if (!c.needs_device) run_case(c);
}

TEST(PelvaneOutputPaths, DeviceNodesAreWrittenInPlace) {
  std::string why;
  if (!host_test::device_nodes_work(why)) GTEST_SKIP() << why;
  for (const OutputPathCase& c : host_test::output_path_cases())
    if (c.needs_device) run_case(c);
}

// A failed stream over a link to an existing frame leaves the link, and the
// frame it names keeps its old bytes.
TEST(PelvaneOutputPaths, FailedStreamThroughALinkKeepsTheOldFrame) {
  const Bytes old_frame = frame(1, 1, {0x1234});
  const OutputPathCase linked{"link to an old frame",
                              [&old_frame](const host_test::OutputLayout& l) {
                                write_bytes(l.in("real.frame"), old_frame);
                                std::filesystem::create_symlink("real.frame", l.in("out"));
                              },
                              false,
                              0,
                              0,
                              {}};
  for (const char* fault : {"ozmfs_stream_write:when=2:ret=0", "ozmfs_stream_end:ret=-5"}) {
    SCOPED_TRACE(fault);
    PreparedOutput prepared(linked);
    write_bytes(prepared.layout().in("in.rei"), IMAGE);
    RunResult r = run_pelvane_in(prepared.layout().root, {"--fault", fault}, {"in.rei", "out"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, WRITE_FAILED);
    expect_tree(prepared, prepared.before());
    EXPECT_EQ(read_bytes(prepared.layout().in("real.frame")), old_frame);
  }
}

}  // namespace
}  // namespace pelvane_test
