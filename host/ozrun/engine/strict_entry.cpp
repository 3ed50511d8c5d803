#include "engine/strict_entry.h"

#include <algorithm>
#include <vector>

namespace ozrun {
namespace {

// Non-zero, and no address a program of this layout has mapped.
constexpr uint32_t JUNK = 0x6b6e756a;  // "junk"
// CF PF AF ZF SF DF OF.
constexpr uint32_t JUNK_FLAGS = 0x0cd5;

}  // namespace

bool make_entry_strict(Engine& engine) {
  ProgramRegisters regs;
  if (!engine.read_registers(regs)) return false;
  uint32_t sp = regs.general[REG_ESP];
  for (int r : {REG_EAX, REG_ECX, REG_EDX, REG_EBX, REG_EBP, REG_ESI, REG_EDI})
    regs.general[r] = JUNK + static_cast<uint32_t>(r);
  regs.general[REG_EFLAGS] |= JUNK_FLAGS;
  if (!engine.write_registers(regs)) return false;

  uint32_t argc;
  if (!engine.read_memory(sp, &argc, sizeof argc)) return false;
  std::vector<uint32_t> vector(argc);
  if (!engine.read_memory(sp + 4, vector.data(), vector.size() * 4)) return false;
  uint64_t from = uint64_t{sp} + 4 + 4 * uint64_t{argc};
  uint64_t to = from + 4 * STRICT_ENTRY_WORDS;
  // Not into the texts, wherever the engine put them.
  for (uint32_t text : vector)
    if (text >= from) to = std::min<uint64_t>(to, text & ~3u);
  for (uint64_t at = from; at + 4 <= to; at += 4)
    if (!engine.write_memory(static_cast<uint32_t>(at), &JUNK, 4)) break;
  return true;
}

}  // namespace ozrun
