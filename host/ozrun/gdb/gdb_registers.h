// The program's registers as gdb numbers them for i386: the sixteen general
// and segment registers (eax ecx edx ebx esp ebp esi edi eip eflags cs ss ds
// es fs gs, 32 bits each), the x87 stack st0-st7 (80 bits each) and the x87
// control registers fctrl fstat ftag fiseg fioff foseg fooff fop (32 bits
// each), in the order of the target description below.
//
// They come from the program's engine: the general registers as 32-bit
// values and the x87 in the fxsave layout, whose abridged tag byte is
// widened to the two-bit tags of the full tag word here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ozrun {

constexpr unsigned GDB_REGISTER_COUNT = 32;
constexpr unsigned GDB_EIP = 8;

struct GdbRegisters {
  uint32_t general[16];
  uint8_t st[8][10];
  uint32_t x87_control[8];
};

// The qXfer:features:read document "target.xml".
std::string_view i386_target_description();

bool read_gdb_registers(Engine& engine, GdbRegisters& regs);
bool write_gdb_registers(Engine& engine, const GdbRegisters& regs);

// The g packet's reply, and the G packet's data (false if malformed).
std::string encode_registers(const GdbRegisters& regs);
bool decode_registers(std::string_view hex, GdbRegisters& regs);

// One register for p/P; false for a number past the last register or
// malformed data.
bool encode_register(const GdbRegisters& regs, unsigned n, std::string& hex);
bool decode_register(std::string_view hex, unsigned n, GdbRegisters& regs);

// The program's EIP (0 when it cannot be read), and setting it.
uint32_t instruction_pointer(Engine& engine);
bool set_instruction_pointer(Engine& engine, uint32_t eip);

}  // namespace ozrun
