/*
 * Converts the program's registers between the engine's form and the hex text of gdb's register
 * packets, with GdbRegisters as the middle step. Reading goes from read_gdb_registers to
 * encode_registers or encode_register; writing goes through the decode functions and then
 * write_gdb_registers. The target description, register_size and register_bytes must agree on the
 * number, width and place of each register. The two instruction pointer functions bypass
 * GdbRegisters and work on the engine's registers directly.
 */
#include "gdb/gdb_registers.h"

#include <sys/user.h>

#include <cstring>

#include "gdb/gdb_packets.h"
#include "hex_text.h"

namespace ozrun {
namespace {

// Only eax carries a regnum; gdb numbers the rest upwards from it, so the order here is the
// numbering: st0 is 16, fctrl 24 and fop 31. Adding or moving a register also means changing
// register_size, register_bytes and GDB_REGISTER_COUNT.
constexpr char TARGET_XML[] = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
<architecture>i386</architecture>
<feature name="org.gnu.gdb.i386.core">
<flags id="i386_eflags" size="4">
<field name="CF" start="0" end="0"/><field name="" start="1" end="1"/>
<field name="PF" start="2" end="2"/><field name="AF" start="4" end="4"/>
<field name="ZF" start="6" end="6"/><field name="SF" start="7" end="7"/>
<field name="TF" start="8" end="8"/><field name="IF" start="9" end="9"/>
<field name="DF" start="10" end="10"/><field name="OF" start="11" end="11"/>
<field name="NT" start="14" end="14"/><field name="RF" start="16" end="16"/>
<field name="VM" start="17" end="17"/><field name="AC" start="18" end="18"/>
<field name="VIF" start="19" end="19"/><field name="VIP" start="20" end="20"/>
<field name="ID" start="21" end="21"/>
</flags>
<reg name="eax" bitsize="32" type="int32" regnum="0"/>
<reg name="ecx" bitsize="32" type="int32"/>
<reg name="edx" bitsize="32" type="int32"/>
<reg name="ebx" bitsize="32" type="int32"/>
<reg name="esp" bitsize="32" type="data_ptr"/>
<reg name="ebp" bitsize="32" type="data_ptr"/>
<reg name="esi" bitsize="32" type="int32"/>
<reg name="edi" bitsize="32" type="int32"/>
<reg name="eip" bitsize="32" type="code_ptr"/>
<reg name="eflags" bitsize="32" type="i386_eflags"/>
<reg name="cs" bitsize="32" type="int32"/>
<reg name="ss" bitsize="32" type="int32"/>
<reg name="ds" bitsize="32" type="int32"/>
<reg name="es" bitsize="32" type="int32"/>
<reg name="fs" bitsize="32" type="int32"/>
<reg name="gs" bitsize="32" type="int32"/>
<reg name="st0" bitsize="80" type="i387_ext"/>
<reg name="st1" bitsize="80" type="i387_ext"/>
<reg name="st2" bitsize="80" type="i387_ext"/>
<reg name="st3" bitsize="80" type="i387_ext"/>
<reg name="st4" bitsize="80" type="i387_ext"/>
<reg name="st5" bitsize="80" type="i387_ext"/>
<reg name="st6" bitsize="80" type="i387_ext"/>
<reg name="st7" bitsize="80" type="i387_ext"/>
<reg name="fctrl" bitsize="32" type="int" group="float"/>
<reg name="fstat" bitsize="32" type="int" group="float"/>
<reg name="ftag" bitsize="32" type="int" group="float"/>
<reg name="fiseg" bitsize="32" type="int" group="float"/>
<reg name="fioff" bitsize="32" type="int" group="float"/>
<reg name="foseg" bitsize="32" type="int" group="float"/>
<reg name="fooff" bitsize="32" type="int" group="float"/>
<reg name="fop" bitsize="32" type="int" group="float"/>
</feature>
</target>
)";

// Indexes into x87_control, in the order of the description's last eight registers: FCTRL is gdb's
// register 24, FOP its 31.
enum X87Control { FCTRL, FSTAT, FTAG, FISEG, FIOFF, FOSEG, FOOFF, FOP };

// The two-bit tag of a register the abridged tag marks in use: 0 valid,
// 1 zero, 2 special (NaN, infinity, denormal, unnormal).
unsigned full_tag(const uint8_t* value) {
  // The 80-bit value is little-endian: bytes 0-7 are the mantissa, bytes 8-9 the exponent with the
  // sign on top, which 0x7f masks off. So 1.0 has exponent 0x3fff and byte 7 equal to 0x80, giving
  // tag 0, and -0 is tagged zero like +0.
  unsigned exponent = (value[9] & 0x7f) << 8 | value[8];
  bool integer_bit = value[7] & 0x80;
  bool mantissa_zero = true;
  for (int i = 0; i < 8; ++i) mantissa_zero &= value[i] == 0;
  if (exponent == 0x7fff) return 2;
  if (exponent == 0) return mantissa_zero ? 1 : 2;
  return integer_bit ? 0 : 2;
}

// In bytes. A full set is 16*4 + 8*10 + 8*4 = 176 bytes, or 352 hex digits in a g or G packet.
unsigned register_size(unsigned n) { return n >= 16 && n < 24 ? 10 : 4; }

// Where register n lives in GdbRegisters.
uint8_t* register_bytes(GdbRegisters& regs, unsigned n) {
  // There is no range check here; encode_register and decode_register refuse n past the last
  // register before they call this.
  if (n < 16) return reinterpret_cast<uint8_t*>(&regs.general[n]);
  if (n < 24) return regs.st[n - 16];
  return reinterpret_cast<uint8_t*>(&regs.x87_control[n - 24]);
}

}  // namespace

std::string_view i386_target_description() { return {TARGET_XML, sizeof TARGET_XML - 1}; }

bool read_gdb_registers(Engine& engine, GdbRegisters& regs) {
  ProgramRegisters program;
  if (!engine.read_registers(program)) return false;
  const user_fpregs_struct& f = program.fpu;
  for (unsigned i = 0; i < 16; ++i) regs.general[i] = program.general[i];
  // fxsave keeps the stack in ST(i) order, 16 bytes a register.
  const uint8_t* st = reinterpret_cast<const uint8_t*>(f.st_space);
  for (int i = 0; i < 8; ++i) std::memcpy(regs.st[i], st + 16 * i, 10);
  // Bits 11-13 of the status word say which physical register is ST(0).
  unsigned top = (f.swd >> 11) & 7;
  unsigned tags = 0;
  for (unsigned physical = 0; physical < 8; ++physical) {
    unsigned tag = 3;  // empty
    // The tag bits go by physical register but the values by stack position, hence the rotation by
    // top. After a single push of 1.0 onto an empty stack, top is 7 and ftw 0x80: physical 7 maps
    // to ST(0) and gets tag 0, the others stay 3, and tags ends as 0x3fff.
    if (f.ftw & (1u << physical)) tag = full_tag(regs.st[(physical - top) & 7]);
    tags |= tag << (2 * physical);
  }
  uint32_t* c = regs.x87_control;
  c[FCTRL] = f.cwd;
  c[FSTAT] = f.swd;
  c[FTAG] = tags;
  // In this layout the 64-bit field holds the 32-bit offset in its low half and the 16-bit
  // selector just above it; rdp is split the same way.
  c[FIOFF] = static_cast<uint32_t>(f.rip);
  c[FISEG] = static_cast<uint32_t>(f.rip >> 32) & 0xffff;
  c[FOOFF] = static_cast<uint32_t>(f.rdp);
  c[FOSEG] = static_cast<uint32_t>(f.rdp >> 32) & 0xffff;
  c[FOP] = f.fop & 0x7ff;  // the opcode register is 11 bits wide
  return true;
}

bool write_gdb_registers(Engine& engine, const GdbRegisters& regs) {
  ProgramRegisters program;
  // Read first because the engine takes a whole set back: what GdbRegisters does not carry, such
  // as the SSE state, must return with its present values.
  if (!engine.read_registers(program)) return false;
  user_fpregs_struct& f = program.fpu;
  for (unsigned i = 0; i < 16; ++i) program.general[i] = regs.general[i];
  uint8_t* st = reinterpret_cast<uint8_t*>(f.st_space);
  for (int i = 0; i < 8; ++i) std::memcpy(st + 16 * i, regs.st[i], 10);
  const uint32_t* c = regs.x87_control;
  f.cwd = static_cast<unsigned short>(c[FCTRL]);
  f.swd = static_cast<unsigned short>(c[FSTAT]);
  unsigned short abridged = 0;
  // Only tag 3 means empty; 0, 1 and 2 all become a set bit, so 0x3fff turns back into 0x80. No
  // rotation by top is needed, as both forms go by physical register.
  for (unsigned physical = 0; physical < 8; ++physical)
    if (((c[FTAG] >> (2 * physical)) & 3) != 3) abridged |= 1u << physical;
  f.ftw = abridged;
  f.fop = static_cast<unsigned short>(c[FOP] & 0x7ff);
  f.rip = uint64_t{c[FISEG] & 0xffff} << 32 | c[FIOFF];
  f.rdp = uint64_t{c[FOSEG] & 0xffff} << 32 | c[FOOFF];
  return engine.write_registers(program);
}

std::string encode_registers(const GdbRegisters& regs) {
  std::string hex;
  for (unsigned n = 0; n < GDB_REGISTER_COUNT; ++n) {
    std::string one;
    // n is always in range here, so the result needs no check; `one` is separate because
    // encode_register clears its output.
    encode_register(regs, n, one);
    hex += one;
  }
  return hex;
}

bool decode_registers(std::string_view hex, GdbRegisters& regs) {
  // Decoding goes into a copy, so a malformed packet leaves regs as it was, even when the bad
  // digit is in the last register.
  GdbRegisters decoded = regs;
  for (unsigned n = 0; n < GDB_REGISTER_COUNT; ++n) {
    size_t digits = 2 * register_size(n);
    // The length is checked before the cut, so data that ends early is refused; digits left over
    // after the last register are refused below.
    if (hex.size() < digits || !decode_register(hex.substr(0, digits), n, decoded)) return false;
    hex.remove_prefix(digits);
  }
  if (!hex.empty()) return false;
  regs = decoded;
  return true;
}

bool encode_register(const GdbRegisters& regs, unsigned n, std::string& hex) {
  if (n >= GDB_REGISTER_COUNT) return false;
  // The values are little-endian in memory, as gdb wants them.
  hex.clear();
  // The const_cast lets register_bytes serve both directions.
  append_hex_bytes(hex, register_bytes(const_cast<GdbRegisters&>(regs), n), register_size(n));
  return true;
}

uint32_t instruction_pointer(Engine& engine) {
  ProgramRegisters regs;
  return engine.read_registers(regs) ? regs.general[REG_EIP] : 0;
}

bool set_instruction_pointer(Engine& engine, uint32_t eip) {
  ProgramRegisters regs;
  // The whole set is read and written back, so that only EIP changes.
  if (!engine.read_registers(regs)) return false;
  regs.general[REG_EIP] = eip;
  return engine.write_registers(regs);
}

bool decode_register(std::string_view hex, unsigned n, GdbRegisters& regs) {
  std::string bytes;
  // The length must match exactly: 8 digits for a 32-bit register, 20 for an x87 one. regs is
  // touched only after every check has passed.
  if (n >= GDB_REGISTER_COUNT || !from_hex(hex, bytes) || bytes.size() != register_size(n))
    return false;
  // The first digit pair is the lowest byte: "78563412" sets a 32-bit register to 0x12345678.
  std::memcpy(register_bytes(regs, n), bytes.data(), bytes.size());
  return true;
}

}  // namespace ozrun
