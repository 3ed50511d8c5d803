// The scripted kernel: while a script runs, every call the runtime makes
// through its gate is recorded here with its exact registers and answered by
// the script instead of the kernel. Outside a script, calls reach the real
// kernel (under ozrun), so start-up, exit and the harness work as usual.
//
// Answers, in order of precedence: the handler, if set; the next queued
// result; the fail_from() rule; otherwise a default that behaves like a
// willing kernel (writes accept everything, up to accept_at_most(); reads
// deliver the input() bytes; open gives descriptors 3, 4, ...; all else 0).
// The bytes that write, writefile, ozmfs_stream_write and read moved are
// recorded with each call.
#pragma once

#include <stdint.h>

namespace sk {

struct Call {
  uint32_t nr;
  uint32_t argc;    // how many argument registers the wrapper loaded
  uint32_t reg[6];  // EBX, ECX, EDX, ESI, EDI, EBP (0 where not loaded)
  int32_t ret;
  uint32_t data_at;  // offset of the moved bytes in the data log
  uint32_t data_len;
};

using Handler = int32_t (*)(const Call& c, uint32_t index);

void begin();
void end();
void push(int32_t ret);
void fail_from(uint32_t nth, int32_t ret);  // the nth call (from 1) and all later ones
void accept_at_most(uint32_t n);
void input(const void* bytes, uint32_t len);
void set_handler(Handler h);

uint32_t count();
const Call& at(uint32_t index);
const uint8_t* data(uint32_t index);
// All bytes moved by every call of service `nr` (e.g. everything written),
// concatenated; returns the length.
uint32_t collect(uint32_t nr, uint8_t* out, uint32_t cap);

}  // namespace sk
