/*
 * Answers gdb's Z and z packets, keeping what gdb asked for apart from what is now in the program.
 * handle() only notes a software breakpoint: insert() writes it before a resume, take_out()
 * restores the byte at the stop, and trap_stop_reply() then relies on the addresses take_out()
 * kept. Watchpoints reach the debug registers at once, through write_debug_control().
 */
#include "gdb/gdb_breakpoints.h"

#include <algorithm>
#include <iterator>

#include "gdb/gdb_packets.h"
#include "gdb/gdb_registers.h"
#include "hex_text.h"

namespace ozrun {
namespace {

constexpr uint8_t INT3 = 0xcc;

}  // namespace

std::string GdbBreakpoints::handle(Engine& engine, std::string_view packet) {
  // The packet must not be empty; GdbServer::handle answers empty ones before it comes here.
  bool insert = packet[0] == 'Z';
  if (packet.size() < 3 || packet[2] != ',') return "E01";
  char type = packet[1];
  std::string_view rest = packet.substr(3);
  rest = rest.substr(0, rest.find(';'));  // conditions and commands: not offered
  uint32_t addr, len;
  if (!parse_range(rest, addr, len)) return "E01";
  if (type == '0') {
    if (!insert) {
      breakpoints_.erase(addr);
      return "OK";
    }
    // Reading one byte shows that the address can be read, so gdb hears of a bad one now; insert()
    // would pass over it in silence.
    uint8_t byte;
    if (engine.debug_read(addr, &byte, 1) != 1) return "E14";
    breakpoints_.insert(addr);
    return "OK";
  }
  if (type < '2' || type > '4') return "";
  if (insert) return set_watch(engine, type, addr, len) ? "OK" : "E01";
  return clear_watch(engine, type, addr, len) ? "OK" : "E01";
}

// All of a range's pieces are set, or none.
bool GdbBreakpoints::set_watch(Engine& engine, char type, uint32_t addr, uint32_t len) {
  if (len == 0) return false;
  Watch saved[4];
  std::copy(std::begin(watches_), std::end(watches_), saved);
  // 64 bits, so that a range up to the top of memory does not wrap: 0xfffffffc plus 4 is
  // 0x100000000.
  uint64_t at = addr;
  const uint64_t end = uint64_t{addr} + len;
  while (at < end) {
    // Takes the largest piece that is aligned and fits: 7 bytes at 0x1001 become 1 at 0x1001, 2 at
    // 0x1002 and 4 at 0x1004, three slots in all.
    uint32_t size = 4;
    while (at % size != 0 || at + size > end) size /= 2;
    Watch* slot = nullptr;
    for (Watch& w : watches_)
      if (!w.used) {
        slot = &w;
        break;
      }
    if (!slot) {
      std::copy(saved, saved + 4, watches_);
      return false;
    }
    *slot = {true, static_cast<uint32_t>(at), size, type, addr, len};
    at += size;
  }
  if (write_debug_control(engine)) return true;
  // The table goes back first, then the registers are written again from it.
  std::copy(saved, saved + 4, watches_);
  write_debug_control(engine);
  return false;
}

// Matches the range gdb asked for, not the pieces, since one request may fill several slots.
bool GdbBreakpoints::clear_watch(Engine& engine, char type, uint32_t addr, uint32_t len) {
  bool found = false;
  for (Watch& w : watches_)
    if (w.used && w.type == type && w.asked_addr == addr && w.asked_len == len) {
      w = {};
      found = true;
    }
  // The write stands first so that it runs even when nothing was found.
  return write_debug_control(engine) && found;
}

// DR7: for slot i, local enable at bit 2i, the access kind at bits 16+4i
// (01 write, 11 read or write: the processor cannot watch reads alone) and
// the length at 18+4i (00 one byte, 01 two, 11 four).
bool GdbBreakpoints::write_debug_control(Engine& engine) {
  uint32_t control = 0;
  uint32_t addr[4] = {};
  for (int i = 0; i < 4; ++i) {
    const Watch& w = watches_[i];
    if (!w.used) continue;
    addr[i] = w.addr;
    uint32_t rw = w.type == '2' ? 1 : 3;
    uint32_t size = w.len == 1 ? 0 : w.len == 2 ? 1 : 3;
    // A 4-byte write watch in slot 0 gives 1 | 1 << 16 | 3 << 18, which is 0xd0001.
    control |= 1u << (2 * i) | rw << (16 + 4 * i) | size << (18 + 4 * i);
  }
  return engine.set_debug_registers(addr, control);
}

void GdbBreakpoints::insert(Engine& engine) {
  bool stepping = engine.resume() == Engine::Resume::STEP;
  uint32_t eip = stepping ? instruction_pointer(engine) : 0;
  for (uint32_t addr : breakpoints_) {
    // An INT3 at EIP would trap at once and the step would make no progress.
    if (stepping && addr == eip) continue;
    uint8_t original;
    if (engine.debug_read(addr, &original, 1) != 1) continue;
    // Only bytes really replaced are recorded. take_out() must run before the next insert(), or
    // the byte read above would be INT3 itself and be kept as the original.
    if (engine.debug_write(addr, &INT3, 1)) inserted_[addr] = original;
  }
}

void GdbBreakpoints::take_out(Engine& engine) {
  inserted_at_last_stop_.clear();
  // Must come before remove_inserted(), which empties the map.
  for (const auto& [addr, original] : inserted_) inserted_at_last_stop_.insert(addr);
  remove_inserted(engine);
}

void GdbBreakpoints::remove_inserted(Engine& engine) {
  for (const auto& [addr, original] : inserted_) engine.debug_write(addr, &original, 1);
  inserted_.clear();
}

std::string GdbBreakpoints::trap_stop_reply(Engine& engine) {
  uint32_t status = engine.take_debug_status();
  // The low four bits stand for the four slots. The reply names the start of the requested range,
  // even when a later piece was hit.
  if (status & 0xf) {
    for (int i = 0; i < 4; ++i) {
      if (!(status & (1u << i)) || !watches_[i].used) continue;
      std::string reply = watches_[i].type == '2'   ? "T05watch:"
                          : watches_[i].type == '3' ? "T05rwatch:"
                                                    : "T05awatch:";
      append_hex_number(reply, watches_[i].asked_addr);
      return reply + ";thread:1;";
    }
  }
  uint32_t eip = instruction_pointer(engine);
  // A breakpoint at 0x1000 stops with EIP at 0x1001, hence the minus one. An int3 of the program's
  // own is not in the set and gets the plain reply below.
  if (engine.trapped_by_int3() && inserted_at_last_stop_.count(eip - 1)) {
    set_instruction_pointer(engine, eip - 1);
    engine.deliver(0);
    return "T05swbreak:;thread:1;";
  }
  return "T05thread:1;";
}

void GdbBreakpoints::drop_all(Engine& engine) {
  if (engine.alive()) {
    remove_inserted(engine);
    for (Watch& w : watches_) w = {};
    write_debug_control(engine);
  }
  breakpoints_.clear();
}

}  // namespace ozrun
