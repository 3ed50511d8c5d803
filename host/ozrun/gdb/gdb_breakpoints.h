// The gdb server's breakpoints and watchpoints.
//
// Software breakpoints are written into the code only while the program
// runs and taken out at every stop, so a service that reads code bytes (a
// write from .text) sees the program's own bytes. Watchpoints use the four
// debug registers: a range splits into aligned pieces of 1, 2 or 4 bytes,
// one register each.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ozrun {

class GdbBreakpoints {
 public:
  // Z0/z0 ADDR,KIND: software breakpoints; Z2-Z4/z2-z4 ADDR,LEN: write,
  // read and access watchpoints. The reply: "OK", an error, or empty for a
  // kind not offered (Z1, hardware breakpoints).
  std::string handle(Engine& engine, std::string_view packet);

  // Before the program resumes: the breakpoints go into its code (a step
  // from a breakpoint's own address runs the program's instruction there).
  void insert(Engine& engine);
  // At a stop: they come out again, and which were in is kept to tell a
  // breakpoint's trap.
  void take_out(Engine& engine);

  // The stop reply for a SIGTRAP: a watchpoint (the debug status register
  // says which), one of the breakpoints (int3, whose trap leaves EIP one
  // past it: moved back, and the trap not delivered), or a step.
  std::string trap_stop_reply(Engine& engine);

  // gdb went: every breakpoint and watchpoint goes, from the program too
  // while it lives.
  void drop_all(Engine& engine);

 private:
  struct Watch {
    bool used = false;
    uint32_t addr = 0;        // this slot's aligned piece
    uint32_t len = 0;         // 1, 2 or 4
    char type = 0;            // '2' write, '3' read, '4' access
    uint32_t asked_addr = 0;  // the range gdb asked for, which the stop reply names
    uint32_t asked_len = 0;
  };

  bool set_watch(Engine& engine, char type, uint32_t addr, uint32_t len);
  bool clear_watch(Engine& engine, char type, uint32_t addr, uint32_t len);
  bool write_debug_control(Engine& engine);
  void remove_inserted(Engine& engine);

  std::set<uint32_t> breakpoints_;            // as gdb asked for them
  std::map<uint32_t, uint8_t> inserted_;      // while running: address, original byte
  std::set<uint32_t> inserted_at_last_stop_;  // to tell a breakpoint trap
  Watch watches_[4];
};

}  // namespace ozrun
