// pelvane's frame writing seen through ozrun: the order of services in a
// successful run, partial writes, and every way the frame stream can fail.
#include <gtest/gtest.h>

#include "support.h"

namespace pelvane_test {
namespace {

// A 3 x 2 RGB image: 12 bytes of pixel words behind the 16-byte header.
const Bytes PIXELS = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 7, 77, 177, 250, 251, 252};
const Bytes IMAGE = rei(3, 2, 3, 0, PIXELS);
const Bytes FRAME = frame(3, 2, words_of(PIXELS, 3));

std::vector<std::string> names(const std::vector<TraceCall>& trace) {
  std::vector<std::string> out;
  for (const auto& c : trace) out.push_back(c.name);
  return out;
}

TEST(PelvaneStream, ReadsClosesThenStreamsTheFrameInTwoWriteSequences) {
  TempDir dir;
  write_bytes(dir / "in.rei", IMAGE);
  RunResult r = run_pelvane(dir, {"in.rei", "out.frame"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_bytes(dir / "out.frame"), FRAME);

  const std::vector<std::string> expected = {"open",
                                             "read",
                                             "read",
                                             "close",
                                             "ozmfs_stream_begin",
                                             "ozmfs_stream_write",
                                             "ozmfs_stream_write",
                                             "ozmfs_stream_end",
                                             "_exit"};
  ASSERT_EQ(names(r.trace), expected);
  const auto& open = r.trace[0];
  EXPECT_EQ(open.path, "in.rei");
  EXPECT_EQ(open.args[1], 0u);  // read-only
  // The first read offers the whole 64 KiB buffer, the second the rest of it.
  EXPECT_EQ(r.trace[1].args[2], 0x10000u);
  EXPECT_EQ(r.trace[1].ret, static_cast<int64_t>(IMAGE.size()));
  EXPECT_EQ(r.trace[2].args[2], 0x10000u - IMAGE.size());
  EXPECT_EQ(r.trace[2].ret, 0);
  EXPECT_EQ(static_cast<int64_t>(r.trace[3].args[0]), *open.ret);
  const auto& begin = r.trace[4];
  EXPECT_EQ(begin.path, "out.frame");
  // The header alone, then the pixel words alone, on the begun handle.
  for (int i : {5, 6, 7}) EXPECT_EQ(static_cast<int64_t>(r.trace[i].args[0]), *begin.ret);
  EXPECT_EQ(r.trace[5].data, Bytes(FRAME.begin(), FRAME.begin() + 16));
  EXPECT_EQ(r.trace[6].data, Bytes(FRAME.begin() + 16, FRAME.end()));
  EXPECT_EQ(r.trace[7].ret, 0);
  EXPECT_EQ(r.trace[8].args[0], 0u);  // exit status
}

TEST(PelvaneStream, RepeatsPartialWritesWithinEachSequence) {
  TempDir dir;
  write_bytes(dir / "in.rei", IMAGE);
  RunResult r = run_pelvane(dir, {"in.rei", "out.frame"}, {"ozmfs_stream_write:max=5"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_bytes(dir / "out.frame"), FRAME);
  // Each request offers what is left of its own sequence: 16, 11, 6, 1 for
  // the header, then 12, 7, 2 for the pixel words.
  std::vector<uint64_t> offered;
  std::vector<int64_t> accepted;
  Bytes moved;
  for (const auto& w : calls_named(r.trace, "ozmfs_stream_write")) {
    offered.push_back(w.args[2]);
    accepted.push_back(w.ret.value_or(-999));
    moved.insert(moved.end(), w.data.begin(), w.data.end());
  }
  EXPECT_EQ(offered, (std::vector<uint64_t>{16, 11, 6, 1, 12, 7, 2}));
  EXPECT_EQ(accepted, (std::vector<int64_t>{5, 5, 5, 1, 5, 5, 2}));
  EXPECT_EQ(moved, FRAME);
}

struct StreamFault {
  const char* name;
  std::vector<std::string> faults;
  size_t writes;  // stream writes made before giving up
  bool ended;     // whether ozmfs_stream_end is called
};

TEST(PelvaneStream, ReportsEveryFrameWriteFailureAndLeavesNoNewFile) {
  const std::vector<StreamFault> cases = {
      {"stream not started", {"ozmfs_stream_begin:ret=-2"}, 0, false},
      {"every write accepts nothing", {"ozmfs_stream_write:ret=0"}, 1, true},
      {"first header write accepts nothing", {"ozmfs_stream_write:when=1:ret=0"}, 1, true},
      {"header write fails after a partial one",
       {"ozmfs_stream_write:when=2:ret=0", "ozmfs_stream_write:max=5"},
       2,
       true},
      {"pixel write accepts nothing", {"ozmfs_stream_write:when=2:ret=0"}, 2, true},
      {"pixel write reports an error", {"ozmfs_stream_write:when=2:ret=-5"}, 2, true},
      {"end of stream reports 1", {"ozmfs_stream_end:ret=1"}, 2, true},
      {"end of stream reports an error", {"ozmfs_stream_end:ret=-5"}, 2, true},
  };
  const Bytes old_frame = frame(1, 1, {0x1234});
  for (const auto& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (existing ? ", over an existing frame" : ""));
      TempDir dir;
      write_bytes(dir / "in.rei", IMAGE);
      if (existing) write_bytes(dir / "out.frame", old_frame);
      RunResult r = run_pelvane(dir, {"in.rei", "out.frame"}, c.faults);
      EXPECT_EQ(r.out, "pelvane: frame write failed (out.frame)\n");
      EXPECT_EQ(r.status, 1) << r.err;
      if (existing)
        EXPECT_EQ(read_bytes(dir / "out.frame"), old_frame);
      else
        EXPECT_FALSE(file_exists(dir / "out.frame"));
      EXPECT_EQ(calls_named(r.trace, "ozmfs_stream_write").size(), c.writes);
      EXPECT_EQ(calls_named(r.trace, "ozmfs_stream_end").size(), c.ended ? 1u : 0u);
      // The stream is ended at once after a failed write: nothing else
      // touches it in between.
      if (c.ended && !r.trace.empty()) {
        size_t end = 0;
        while (end < r.trace.size() && r.trace[end].name != "ozmfs_stream_end") ++end;
        ASSERT_LT(end, r.trace.size());
        EXPECT_EQ(r.trace[end - 1].name, "ozmfs_stream_write");
      }
      expect_descriptors_closed(r.trace);
    }
  }
}

TEST(PelvaneStream, NamesAnOutputPathThatCannotBeWritten) {
  TempDir dir;
  write_bytes(dir / "in.rei", IMAGE);
  RunResult r = run_pelvane(dir, {"in.rei", "no such dir/out.frame"});
  EXPECT_EQ(r.out, "pelvane: frame write failed (no such dir/out.frame)\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(calls_named(r.trace, "ozmfs_stream_write").empty());
  EXPECT_TRUE(calls_named(r.trace, "ozmfs_stream_end").empty());
}

}  // namespace
}  // namespace pelvane_test
