// Bytes per TSC cycle of the runtime's memcpy and memset, measured in one run
// against the rep instruction (rep movsd / rep stosd, the tail by bytes) and a
// plain byte loop, on large blocks (4 KiB, 64 KiB, 256 KiB, plus a misaligned
// 4 KiB), on every small size from 1 to 15 bytes, and on a few in between.
//
//   cmake --build build --target bench_memory && build/stage/bin/ozrun
//   build/bench/memory/bench_memory
//
// On a shared or virtual machine, pinning it to one processor steadies the
// small-block figures: taskset -c 2 build/stage/bin/ozrun build/bench/memory/bench_memory
//
// A batch is a run of calls of one contender timed as a whole with rdtsc, so
// the counter's own cost and ordering fuzz vanish in the batch; the three
// contenders take turns batch by batch, and each keeps its best of 16
// batches: that is one repeat. Every figure is the median over 9 repeats;
// the ratio columns give the lowest and highest repeat beside it. All are
// called through the same kind of function pointer, so call overhead is
// equal. The ratio columns are times (lower is better): runtime/rep should
// stay at or below 1.25 for 4 KiB and up, runtime/bytes at or below 1.00
// below 16 bytes; the last column says whether the median does. TSC cycles
// tick at the nominal clock, not necessarily the core's.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "../common/repeat_spread.h"

namespace {

// --- the contenders ---------------------------------------------------------

using CopyFn = void* (*)(void*, const void*, size_t);
using FillFn = void* (*)(void*, int, size_t);

__attribute__((noinline)) void* rep_copy(void* dest, const void* src, size_t count) {
  void* d = dest;
  const void* s = src;
  size_t words = count >> 2;
  size_t tail = count & 3;
  asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(tail) : : "memory");
  return dest;
}

__attribute__((noinline)) void* byte_copy(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
  return dest;
}

__attribute__((noinline)) void* rep_fill(void* dest, int ch, size_t count) {
  void* d = dest;
  size_t words = count >> 2;
  const uint32_t pattern = static_cast<uint8_t>(ch) * 0x01010101u;
  asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(pattern) : "memory");
  auto* tail = static_cast<uint8_t*>(d);
  for (size_t i = 0; i < (count & 3); ++i) tail[i] = static_cast<uint8_t>(ch);
  return dest;
}

__attribute__((noinline)) void* byte_fill(void* dest, int ch, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(ch);
  return dest;
}

// --- timing -----------------------------------------------------------------

uint64_t tsc() {
  uint32_t lo, hi;
  asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

alignas(64) uint8_t g_src[256 * 1024 + 64];
alignas(64) uint8_t g_dst[256 * 1024 + 64];

constexpr int ROUNDS = 16;  // batches per contender and repeat
constexpr int REPEATS = 9;

// Calls per batch: about 1 MiB moved, and between 64 and 20000 calls.
uint32_t calls_for(uint32_t size) {
  uint32_t calls = (1u << 20) / size;
  return calls < 64 ? 64 : (calls > 20000 ? 20000 : calls);
}

// Cycles of one batch of calls (through a volatile pointer: always an
// indirect call, never inlined).
//
// Small blocks take a few cycles, and whether a call's stack traffic happens
// to share its low 12 address bits with the block (a false dependence in the
// processor's load/store ordering) moves them by a cycle or two, differently
// for each contender. So each round runs its batches `depth` (0..7) steps of
// 64 bytes deeper in the stack, and the best round counts.
__attribute__((noinline)) uint64_t copy_batch(uint32_t depth, CopyFn chosen, uint32_t calls,
                                              uint32_t size, uint32_t src_off, uint32_t dst_off) {
  volatile char* pad = static_cast<char*>(__builtin_alloca(16 + 64 * depth));
  pad[0] = 0;
  CopyFn volatile fn = chosen;
  uint64_t start = tsc();
  for (uint32_t i = 0; i < calls; ++i) fn(g_dst + dst_off, g_src + src_off, size);
  return tsc() - start;
}

__attribute__((noinline)) uint64_t fill_batch(uint32_t depth, FillFn chosen, uint32_t calls,
                                              uint32_t size, uint32_t dst_off) {
  volatile char* pad = static_cast<char*>(__builtin_alloca(16 + 64 * depth));
  pad[0] = 0;
  FillFn volatile fn = chosen;
  uint64_t start = tsc();
  for (uint32_t i = 0; i < calls; ++i) fn(g_dst + dst_off, 0x5A, size);
  return tsc() - start;
}

// Best batch of each contender in every repeat, in 1/1000 cycles per call.
// The contenders take turns batch by batch, so a change of clock or a busy
// neighbour hits all three alike; the minimum drops the batches that were
// interrupted.
struct Timings {
  uint64_t ours[REPEATS], rep[REPEATS], bytes[REPEATS];
};

void keep_best(uint64_t& best, uint64_t spent) {
  if (spent < best) best = spent;
}

Timings time_copies(uint32_t size, uint32_t src_off, uint32_t dst_off) {
  uint32_t calls = calls_for(size);
  const CopyFn fns[3] = {memcpy, rep_copy, byte_copy};
  Timings t;
  uint64_t* out[3] = {t.ours, t.rep, t.bytes};
  for (int r = 0; r < REPEATS; ++r) {
    uint64_t best[3] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    for (int round = -1; round < ROUNDS; ++round) {  // round -1 warms up
      for (int f = 0; f < 3; ++f) {
        uint64_t spent = copy_batch(round & 7, fns[f], calls, size, src_off, dst_off);
        if (round >= 0) keep_best(best[f], spent);
      }
    }
    for (int f = 0; f < 3; ++f) out[f][r] = best[f] * 1000 / calls;
  }
  return t;
}

Timings time_fills(uint32_t size, uint32_t dst_off) {
  uint32_t calls = calls_for(size);
  const FillFn fns[3] = {memset, rep_fill, byte_fill};
  Timings t;
  uint64_t* out[3] = {t.ours, t.rep, t.bytes};
  for (int r = 0; r < REPEATS; ++r) {
    uint64_t best[3] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    for (int round = -1; round < ROUNDS; ++round) {
      for (int f = 0; f < 3; ++f) {
        uint64_t spent = fill_batch(round & 7, fns[f], calls, size, dst_off);
        if (round >= 0) keep_best(best[f], spent);
      }
    }
    for (int f = 0; f < 3; ++f) out[f][r] = best[f] * 1000 / calls;
  }
  return t;
}

// --- output (the runtime's printf is not used here) ---------------------------

char g_line[200];
uint32_t g_len;

void put(const char* s) {
  while (*s && g_len < sizeof g_line) g_line[g_len++] = *s++;
}

// A value in thousandths, shown with 1 to 3 decimals right-aligned in `width`.
void put_fixed(uint64_t thousandths, int decimals, int width) {
  uint64_t scale = decimals == 1 ? 100 : decimals == 2 ? 10 : 1;
  uint64_t v = (thousandths + scale / 2) / scale;
  char digits[24];
  int n = 0;
  for (int i = 0; i < decimals; ++i) {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int pad = width - n; pad > 0; --pad) put(" ");
  while (n > 0) {
    char c[2] = {digits[--n], 0};
    put(c);
  }
}

void end_line() {
  if (g_len < sizeof g_line) g_line[g_len++] = '\n';
  write(1, g_line, g_len);
  g_len = 0;
}

// Bytes per cycle, in thousandths, from bytes and thousandths of cycles.
uint64_t per_cycle(uint32_t bytes, uint64_t milli_cycles) {
  return milli_cycles == 0 ? 0 : uint64_t{bytes} * 1000000 / milli_cycles;
}

// Thousandths of the ratio a/b.
uint64_t ratio(uint64_t a, uint64_t b) { return b == 0 ? 0 : a * 1000 / b; }

struct Block {
  const char* name;
  uint32_t size;
  uint32_t src_off;
  uint32_t dst_off;
};

void header(const char* title, const char* rep_name) {
  put(title);
  end_line();
  put("  block          cycles/call: runtime      ");
  put(rep_name);
  put("      bytes   B/cycle: runtime    rep   bytes   runtime/rep (spread)  runtime/bytes (spread)"
      "  target");
  end_line();
}

// "  0.98 (0.95-1.02)": a ratio's median with the lowest and highest repeat.
void put_ratio_spread(const RepeatSpread& s) {
  put_fixed(s.median, 2, 6);
  put(" (");
  put_fixed(s.least, 2, 4);
  put("-");
  put_fixed(s.most, 2, 4);
  put(")");
}

// The target that applies to a block, if any: the ratio and its bound.
void put_verdict(const Block& b, const RepeatSpread& to_rep, const RepeatSpread& to_bytes) {
  if (b.size >= 4096)
    put(to_rep.median <= 1250 ? "  runtime/rep <= 1.25: holds" : "  runtime/rep <= 1.25: MISSED");
  else if (b.size < 16)
    put(to_bytes.median <= 1000 ? "  runtime/bytes <= 1.00: holds"
                                : "  runtime/bytes <= 1.00: MISSED");
}

void row(const Block& b, Timings& t) {
  uint64_t to_rep[REPEATS], to_bytes[REPEATS];
  for (int r = 0; r < REPEATS; ++r) {
    to_rep[r] = ratio(t.ours[r], t.rep[r]);
    to_bytes[r] = ratio(t.ours[r], t.bytes[r]);
  }
  const uint64_t ours = spread_of(t.ours, REPEATS).median;
  const uint64_t rep = spread_of(t.rep, REPEATS).median;
  const uint64_t bytes = spread_of(t.bytes, REPEATS).median;
  const RepeatSpread rep_spread = spread_of(to_rep, REPEATS);
  const RepeatSpread bytes_spread = spread_of(to_bytes, REPEATS);
  put("  ");
  put(b.name);
  uint32_t name_len = 0;
  while (b.name[name_len]) ++name_len;
  for (uint32_t pad = name_len; pad < 28; ++pad) put(" ");
  put_fixed(ours, 1, 10);
  put_fixed(rep, 1, 10);
  put_fixed(bytes, 1, 10);
  put("        ");
  put_fixed(per_cycle(b.size, ours), 3, 7);
  put_fixed(per_cycle(b.size, rep), 3, 7);
  put_fixed(per_cycle(b.size, bytes), 3, 7);
  put("    ");
  put_ratio_spread(rep_spread);
  put("      ");
  put_ratio_spread(bytes_spread);
  put_verdict(b, rep_spread, bytes_spread);
  end_line();
}

const char* const SMALL_NAMES[16] = {"",    "1 B", "2 B",  "3 B",  "4 B",  "5 B",  "6 B",  "7 B",
                                     "8 B", "9 B", "10 B", "11 B", "12 B", "13 B", "14 B", "15 B"};

}  // namespace

int main() {
  for (uint32_t i = 0; i < sizeof g_src; ++i) g_src[i] = static_cast<uint8_t>(i * 7 + 1);

  // Large blocks, then every small size, then a few sizes in between.
  Block blocks[4 + 15 + 4] = {
      {"4 KiB", 4096, 0, 0},
      {"64 KiB", 65536, 0, 0},
      {"256 KiB", 262144, 0, 0},
      {"4 KiB, src+1 dst+3", 4096, 1, 3},
  };
  for (uint32_t n = 1; n <= 15; ++n) blocks[3 + n] = {SMALL_NAMES[n], n, 0, 0};
  blocks[19] = {"16 B", 16, 0, 0};
  blocks[20] = {"40 B", 40, 0, 0};
  blocks[21] = {"64 B", 64, 0, 0};
  blocks[22] = {"256 B", 256, 0, 0};

  header("memcpy", "rep movsd");
  for (const Block& b : blocks) {
    Timings t = time_copies(b.size, b.src_off, b.dst_off);
    row(b, t);
  }
  end_line();
  header("memset", "rep stosd");
  for (const Block& b : blocks) {
    Timings t = time_fills(b.size, b.dst_off);
    row(b, t);
  }
  return 0;
}
