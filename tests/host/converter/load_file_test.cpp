// load_file compiled for the host against a scripted file and a heap without
// ozmos' 1 MiB arena: the exact calls it makes (which buffer each read fills,
// how much it offers, when the buffer grows and which block is given back),
// up to the 4 MiB ceiling that the arena otherwise hides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_system/fake_system.h"
// The fakes' names are macros for load_file.cpp only; this file uses the
// host's functions under their own names.
#undef ssize_t
#undef open
#undef read
#undef close
#undef malloc
#undef realloc
#undef free

#include "load_file.h"

namespace {

constexpr int INPUT_FD = 3;
constexpr uint32_t KIB = 1024;
constexpr uint32_t MIB = 1024 * KIB;

// The at / 251 term keeps the pattern from repeating every 256 bytes: offsets 0 and 256 give 7 and
// 8. Data placed a whole page or buffer away from its offset therefore shows up as wrong bytes.
uint8_t file_byte(size_t at) { return static_cast<uint8_t>(at * 131 + at / 251 + 7); }

struct Script {
  size_t file_size = 0;
  uint32_t max_read = 0xFFFFFFFF;  // bytes one read places at most
  int fail_read = 0;               // 1-based read that returns -5; 0 none
  int fail_realloc = 0;            // 1-based realloc that returns null; 0 none
  bool fail_open = false;
  bool fail_malloc = false;
};

struct Block {
  uint8_t* at;
  size_t size;
  std::string name;
};

// What the fakes saw, one line per call.
struct World {
  Script script;
  size_t pos = 0;
  int reads = 0, reallocs = 0, blocks_made = 0;
  std::vector<Block> live;
  std::vector<std::string> log;

  // Names count upward and are not reused, so a grown buffer gets a new name even when the host
  // heap extends it in place. The expected logs rely on this, as in "realloc b0 131072 -> b1".
  std::string make_block(uint8_t* at, size_t size) {
    std::string name = "b" + std::to_string(blocks_made++);
    live.push_back({at, size, name});
    return name;
  }
  // Any address inside a live block matches, so a read into the middle of a buffer can be logged
  // as name plus offset. The address just past the end does not match. The result points into live
  // and is stale once drop or make_block changes that vector.
  const Block* find(const void* p) const {
    for (const auto& b : live)
      if (b.at <= p && p < b.at + b.size) return &b;
    return nullptr;
  }
  void drop(const void* p) {
    for (size_t i = 0; i < live.size(); ++i)
      if (live[i].at == p) live.erase(live.begin() + static_cast<long>(i));
  }
};

// The fakes keep the signatures load_file calls, which leave no room for a context argument, so
// they reach their World through this pointer. It must be set before load_file runs.
World* g_world = nullptr;

}  // namespace

int fake_open(const char* path, int flags, int mode) {
  int fd = g_world->script.fail_open ? -2 : INPUT_FD;
  g_world->log.push_back("open " + std::string(path) + " " + std::to_string(flags) + " " +
                         std::to_string(mode) + " -> " + std::to_string(fd));
  return fd;
}

fake_ssize_t fake_read(int fd, void* buf, size_t len) {
  World& w = *g_world;
  ++w.reads;
  const Block* b = w.find(buf);
  auto* dst = static_cast<uint8_t*>(buf);
  std::string where = b ? b->name + "+" + std::to_string(dst - b->at) : "?";
  // find has already placed dst inside the block, so the room left cannot go below zero. At
  // b0+60000 of 65536 bytes, 5536 are left and an offer of 5537 would be past the end.
  bool past_end = b && len > b->size - static_cast<size_t>(dst - b->at);
  if (past_end) where += " past the end of " + b->name;
  int ret;
  // A bad request is answered before the scripted failure is considered, yet it still counts as a
  // read.
  if (fd != INPUT_FD || !b || past_end)
    ret = -9;  // nothing is placed outside the buffer
  else if (w.reads == w.script.fail_read)
    ret = -5;
  else {
    // The smallest limit wins: with 30000 bytes per read and 60000 already placed, an offer of
    // 5536 yields 5536. Once pos reaches file_size this gives 0, the end of file.
    size_t n = std::min({len, size_t{w.script.max_read}, w.script.file_size - w.pos});
    for (size_t i = 0; i < n; ++i) dst[i] = file_byte(w.pos + i);
    w.pos += n;
    ret = static_cast<int>(n);
  }
  w.log.push_back("read " + std::to_string(fd) + " " + where + " " + std::to_string(len) + " -> " +
                  std::to_string(ret));
  return ret;
}

int fake_close(int fd) {
  g_world->log.push_back("close " + std::to_string(fd));
  return 0;
}

void* fake_malloc(size_t size) {
  World& w = *g_world;
  auto* p = w.script.fail_malloc ? nullptr : static_cast<uint8_t*>(std::malloc(size));
  w.log.push_back("malloc " + std::to_string(size) + " -> " + (p ? w.make_block(p, size) : "null"));
  return p;
}

void* fake_realloc(void* old, size_t size) {
  World& w = *g_world;
  const Block* b = w.find(old);
  // The name is copied into the line now because drop below erases the entry b points to.
  std::string line = "realloc " + (b && b->at == old ? b->name : std::string("?")) + " " +
                     std::to_string(size) + " -> ";
  // The count starts at 1, so a fail_realloc of 0 never matches. On failure the old block stays in
  // live under its old name, which lets the later "free b0" be recognised.
  if (++w.reallocs == w.script.fail_realloc) {
    w.log.push_back(line + "null");
    return nullptr;
  }
  // The old entry goes before the new one is made: the host may return the same address, and
  // dropping afterwards would erase the new block too.
  w.drop(old);
  auto* p = static_cast<uint8_t*>(std::realloc(old, size));
  w.log.push_back(line + w.make_block(p, size));
  return p;
}

void fake_free(void* block) {
  World& w = *g_world;
  const Block* b = w.find(block);
  // Only a pointer to the start of a live block is logged by name; anything else shows as "?" and
  // fails the log comparison.
  w.log.push_back("free " + (b && b->at == block ? b->name : std::string("?")));
  w.drop(block);
  std::free(block);
}

namespace {

struct LoadCase {
  const char* name;
  Script script;
  std::vector<std::string> calls;
  bool loaded;
};

TEST(PelvaneLoadFile, ReadsIntoADoublingBufferUpTo4MiB) {
  const std::vector<LoadCase> cases = {
      {"empty file",
       {},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 0", "close 3"},
       true},
      {"smaller than the first buffer",
       {.file_size = 100},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 100",
        "read 3 b0+100 65436 -> 0", "close 3"},
       true},
      // The buffer is full before the end of the file can be seen: it grows
      // once more.
      {"filling the first buffer exactly",
       {.file_size = 64 * KIB},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 65536",
        "realloc b0 131072 -> b1", "read 3 b1+65536 65536 -> 0", "close 3"},
       true},
      {"short reads",
       {.file_size = 70000, .max_read = 30000},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 30000",
        "read 3 b0+30000 35536 -> 30000", "read 3 b0+60000 5536 -> 5536", "realloc b0 131072 -> b1",
        "read 3 b1+65536 65536 -> 4464", "read 3 b1+70000 61072 -> 0", "close 3"},
       true},
      {"4 MiB less one byte, the largest file taken",
       {.file_size = 4 * MIB - 1},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 65536",
        "realloc b0 131072 -> b1", "read 3 b1+65536 65536 -> 65536", "realloc b1 262144 -> b2",
        "read 3 b2+131072 131072 -> 131072", "realloc b2 524288 -> b3",
        "read 3 b3+262144 262144 -> 262144", "realloc b3 1048576 -> b4",
        "read 3 b4+524288 524288 -> 524288", "realloc b4 2097152 -> b5",
        "read 3 b5+1048576 1048576 -> 1048576", "realloc b5 4194304 -> b6",
        "read 3 b6+2097152 2097152 -> 2097151", "read 3 b6+4194303 1 -> 0", "close 3"},
       true},
      // Full at 4 MiB: growing to 8 MiB is refused without another read.
      {"exactly 4 MiB",
       {.file_size = 4 * MIB},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 65536",
        "realloc b0 131072 -> b1", "read 3 b1+65536 65536 -> 65536", "realloc b1 262144 -> b2",
        "read 3 b2+131072 131072 -> 131072", "realloc b2 524288 -> b3",
        "read 3 b3+262144 262144 -> 262144", "realloc b3 1048576 -> b4",
        "read 3 b4+524288 524288 -> 524288", "realloc b4 2097152 -> b5",
        "read 3 b5+1048576 1048576 -> 1048576", "realloc b5 4194304 -> b6",
        "read 3 b6+2097152 2097152 -> 2097152", "free b6", "close 3"},
       false},
      {"open refused", {.fail_open = true}, {"open in.rei 0 0 -> -2"}, false},
      {"first buffer unavailable",
       {.file_size = 100, .fail_malloc = true},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> null", "close 3"},
       false},
      {"read error",
       {.file_size = 100, .fail_read = 1},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> -5", "free b0",
        "close 3"},
       false},
      {"read error after growing",
       {.file_size = 100000, .fail_read = 2},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 65536",
        "realloc b0 131072 -> b1", "read 3 b1+65536 65536 -> -5", "free b1", "close 3"},
       false},
      // The old buffer is still the one to give back.
      {"growth refused by the heap",
       {.file_size = 100000, .fail_realloc = 1},
       {"open in.rei 0 0 -> 3", "malloc 65536 -> b0", "read 3 b0+0 65536 -> 65536",
        "realloc b0 131072 -> null", "free b0", "close 3"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.script = c.script;
    g_world = &world;
    // Both outputs start with junk, so success without setting them is noticed: even the empty
    // file must bring size to 0.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 0xDEADBEEF;
    int result = load_file("in.rei", &data, &size);
    g_world = nullptr;
    // The whole log is compared, so an extra, missing or reordered call fails, as does a buffer
    // not given back on a refused load.
    EXPECT_EQ(world.log, c.calls);
    if (!c.loaded) {
      EXPECT_EQ(result, -1);
      continue;
    }
    // These two checks end the test at once, because the loop below reads size bytes through data.
    ASSERT_EQ(result, 0);
    ASSERT_EQ(size, c.script.file_size);
    // Mismatches are counted and reported once, since a check per byte could print millions of
    // failures for the largest file.
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += data[i] != file_byte(i);
    EXPECT_EQ(wrong, 0u) << "bytes that differ from the file";
    // The block came from std::malloc or std::realloc through the fakes. It is freed directly
    // because fake_free would need g_world, which is null by now.
    std::free(data);
  }
}

}  // namespace
