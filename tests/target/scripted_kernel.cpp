/*
 * Records each call that enters ozmos_scripted_gate, works out its result and then acts that
 * result out on the caller's memory. The record is filled first, answer() picks the result from
 * it, and move_data() logs the bytes written or fills the read buffer. All script state sits in
 * the globals below and begin() resets it, so the rules, queued results and input must be set
 * after begin(). end() only stops the recording, so the log stays readable until the next begin().
 */
#include "scripted_kernel.h"

// This file is built without the scripted gate: gate6 here is the real trap.
#include "unistd/gate.h"

namespace sk {
namespace {

constexpr uint32_t MAX_CALLS = 4096;
constexpr uint32_t MAX_DATA = 1u << 20;
constexpr uint32_t MAX_QUEUE = 64;

bool g_active;
Call g_calls[MAX_CALLS];
uint32_t g_ncalls;
uint8_t g_data[MAX_DATA];
uint32_t g_data_used;
int32_t g_queue[MAX_QUEUE];
uint32_t g_queue_head, g_queue_tail;
uint32_t g_fail_from;
int32_t g_fail_ret;
uint32_t g_accept_max;
const uint8_t* g_input;
uint32_t g_input_len, g_input_pos;
Handler g_handler;
int32_t g_next_fd;

void log_bytes(Call& c, const uint8_t* p, uint32_t n) {
  c.data_at = g_data_used;
  // Clips to the room left in the log; g_data_used never passes MAX_DATA, so the subtraction
  // cannot wrap. With 10 bytes left, a 16-byte write logs 10 while its result stays 16.
  if (n > MAX_DATA - g_data_used) n = MAX_DATA - g_data_used;
  for (uint32_t i = 0; i < n; ++i) g_data[g_data_used + i] = p[i];
  g_data_used += n;
  c.data_len = n;
}

int32_t default_answer(const Call& c) {
  switch (c.nr) {
    case ozmos::sys_write:
    case ozmos::sys_ozmfs_stream_write: {
      uint32_t n = c.reg[2];
      // A limit of 0 means no limit. With a limit of 5, a write of 12 returns 5 and a write of 3
      // returns 3.
      return static_cast<int32_t>(g_accept_max && n > g_accept_max ? g_accept_max : n);
    }
    case ozmos::sys_read: {
      uint32_t left = g_input_len - g_input_pos;
      return static_cast<int32_t>(c.reg[2] < left ? c.reg[2] : left);
    }
    case ozmos::sys_open: return g_next_fd++;
    default: return 0;
  }
}

int32_t answer(const Call& c, uint32_t index) {
  if (g_handler) return g_handler(c, index);
  // Head and tail count up freely and are reduced only when indexing, so equal values mean an
  // empty queue and at most MAX_QUEUE results may wait at once.
  if (g_queue_head != g_queue_tail) return g_queue[g_queue_head++ % MAX_QUEUE];
  // index counts from 0 and the rule from 1: fail_from(3, ret) first applies at index 2. Zero
  // switches the rule off.
  if (g_fail_from && index + 1 >= g_fail_from) return g_fail_ret;
  return default_answer(c);
}

// Carry out the data movement a result implies, so the runtime sees the
// effects of the calls that the script says succeeded.
void move_data(Call& c) {
  uint8_t* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(c.reg[1]));
  // A negative result counts as no bytes, so a failed write or read moves nothing.
  uint32_t n = c.ret > 0 ? static_cast<uint32_t>(c.ret) : 0;
  switch (c.nr) {
    case ozmos::sys_write:
    case ozmos::sys_ozmfs_stream_write: log_bytes(c, p, n < c.reg[2] ? n : c.reg[2]); break;
    case ozmos::sys_writefile:
      // The result serves only as a success flag here: a return of 0 still logs the full length in
      // reg[2].
      if (c.ret >= 0) log_bytes(c, p, c.reg[2]);
      break;
    case ozmos::sys_read: {
      if (n > c.reg[2]) n = c.reg[2];
      for (uint32_t i = 0; i < n; ++i) {
        // A scripted result may promise more than the input holds: 8 with 5 bytes left stores
        // those 5 and then 3 zeros.
        p[i] = g_input_pos < g_input_len ? g_input[g_input_pos] : 0;
        if (g_input_pos < g_input_len) ++g_input_pos;
      }
      log_bytes(c, p, n);
      break;
    }
    default: break;
  }
}

}  // namespace

void begin() {
  g_active = true;
  g_ncalls = 0;
  g_data_used = 0;
  g_queue_head = g_queue_tail = 0;
  g_fail_from = 0;
  g_accept_max = 0;
  g_input = nullptr;
  g_input_len = g_input_pos = 0;
  g_handler = nullptr;
  g_next_fd = 3;
}

void end() { g_active = false; }

void push(int32_t ret) { g_queue[g_queue_tail++ % MAX_QUEUE] = ret; }

void fail_from(uint32_t nth, int32_t ret) {
  g_fail_from = nth;
  g_fail_ret = ret;
}

void accept_at_most(uint32_t n) { g_accept_max = n; }

void input(const void* bytes, uint32_t len) {
  // Only the pointer is kept, so the bytes must stay alive and unchanged until the reads are done.
  g_input = static_cast<const uint8_t*>(bytes);
  g_input_len = len;
  g_input_pos = 0;
}

void set_handler(Handler h) { g_handler = h; }

uint32_t count() { return g_ncalls; }

const Call& at(uint32_t index) { return g_calls[index]; }

const uint8_t* data(uint32_t index) { return g_data + g_calls[index].data_at; }

uint32_t collect(uint32_t nr, uint8_t* out, uint32_t cap) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_ncalls; ++i) {
    if (g_calls[i].nr != nr) continue;
    for (uint32_t j = 0; j < g_calls[i].data_len && n < cap; ++j) out[n++] = data(i)[j];
  }
  return n;
}

}  // namespace sk

extern "C" int32_t ozmos_scripted_gate(uint32_t nr, uint32_t argc, uint32_t ebx, uint32_t ecx,
                                       uint32_t edx, uint32_t esi, uint32_t edi, uint32_t ebp) {
  using namespace sk;
  if (!g_active || g_ncalls == MAX_CALLS) return ozmos::gate6(nr, ebx, ecx, edx, esi, edi, ebp);
  uint32_t index = g_ncalls++;
  Call& c = g_calls[index];
  // Filled before answer() runs, so a handler sees the registers, with ret still 0. Taking the log
  // offset now gives calls that move no data a valid, empty range.
  c = Call{nr, argc, {ebx, ecx, edx, esi, edi, ebp}, 0, g_data_used, 0};
  c.ret = answer(c, index);
  move_data(c);
  return c.ret;
}
