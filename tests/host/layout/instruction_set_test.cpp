// The installed ozmos executables, the runtime library and the start-up
// object run on an 80386 with its x87: disassembled, they hold no
// instruction a later processor brought (cmov, bswap, cpuid, long nops, MMX,
// SSE ...). The one exception is rdtsc in rand, where the generator's
// seeding reads the time-stamp counter.
//
// The check lets through only the instructions of the 80386 and the 387 by
// name, so anything it does not know counts as newer. A fixture object,
// assembled from a table of instructions, shows that it tells them apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Mnemonics as objdump prints them in Intel syntax.
const std::set<std::string> I386_INSTRUCTIONS = {
    // 8086 to 80386
    "aaa", "aad", "aam", "aas", "adc", "add", "and", "arpl", "bound", "bsf", "bsr", "bt", "btc",
    "btr", "bts", "call", "cbw", "cdq", "clc", "cld", "cli", "clts", "cmc", "cmp", "cmps", "cwd",
    "cwde", "daa", "das", "dec", "div", "enter", "hlt", "idiv", "imul", "in", "inc", "ins", "int",
    "int3", "into", "iret", "iretd", "ja", "jae", "jb", "jbe", "jcxz", "je", "jecxz", "jg", "jge",
    "jl", "jle", "jmp", "jne", "jno", "jnp", "jns", "jo", "jp", "js", "lahf", "lar", "lds", "lea",
    "leave", "les", "lfs", "lgdt", "lgs", "lidt", "lldt", "lmsw", "lods", "loop", "loope", "loopne",
    "lsl", "lss", "ltr", "mov", "movs", "movsx", "movzx", "mul", "neg", "nop", "not", "or", "out",
    "outs", "pop", "popa", "popad", "popf", "popfd", "push", "pusha", "pushad", "pushf", "pushfd",
    "rcl", "rcr", "ret", "retf", "rol", "ror", "sahf", "sar", "sbb", "scas", "seta", "setae",
    "setb", "setbe", "sete", "setg", "setge", "setl", "setle", "setne", "setno", "setnp", "setns",
    "seto", "setp", "sets", "sgdt", "shl", "shld", "shr", "shrd", "sidt", "sldt", "smsw", "stc",
    "std", "sti", "stos", "str", "sub", "test", "verr", "verw", "fwait", "xchg", "xlat", "xor",
    // the 387
    "f2xm1", "fabs", "fadd", "faddp", "fbld", "fbstp", "fchs", "fnclex", "fcom", "fcomp", "fcompp",
    "fcos", "fdecstp", "fdiv", "fdivp", "fdivr", "fdivrp", "ffree", "fiadd", "ficom", "ficomp",
    "fidiv", "fidivr", "fild", "fimul", "fincstp", "fninit", "fist", "fistp", "fisub", "fisubr",
    "fld", "fld1", "fldcw", "fldenv", "fldl2e", "fldl2t", "fldlg2", "fldln2", "fldpi", "fldz",
    "fmul", "fmulp", "fnop", "fpatan", "fprem", "fprem1", "fptan", "frndint", "frstor", "fnsave",
    "fscale", "fsin", "fsincos", "fsqrt", "fst", "fnstcw", "fnstenv", "fstp", "fnstsw", "fsub",
    "fsubp", "fsubr", "fsubrp", "ftst", "fucom", "fucomp", "fucompp", "fxam", "fxch", "fxtract",
    "fyl2x", "fyl2xp1"};

// Prefixes the 80386 has, printed before the mnemonic.
const std::set<std::string> I386_PREFIXES = {"rep",  "repz",   "repe",   "repnz", "repne",
                                             "lock", "data16", "addr16", "cs",    "ds",
                                             "es",   "fs",     "gs",     "ss"};

bool i386_instruction(const std::string& text) {
  std::istringstream words(text);
  std::string mnemonic;
  while (words >> mnemonic && I386_PREFIXES.count(mnemonic)) {
  }
  std::string operands;
  std::getline(words, operands);
  // The nop with an operand is the long nop of later processors.
  if (mnemonic == "nop") return operands.find_first_not_of(" \t") == std::string::npos;
  return I386_INSTRUCTIONS.count(mnemonic) != 0;
}

struct Refusal {
  std::string function;
  std::string instruction;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r) {
  return os << r.function << ": " << r.instruction;
}

// Every instruction of `path` (an executable, an object or an archive)
// that is not the 80386's or the 387's, with the function it lies in.
std::vector<Refusal> newer_instructions(const std::string& path) {
  host_test::RunResult dump = host_test::run_program(
      {"/usr/bin/env", "objdump", "--disassemble", "-M", "intel", "--no-show-raw-insn", path});
  EXPECT_EQ(dump.status, 0) << dump.err;
  std::vector<Refusal> refused;
  std::istringstream lines(dump.out);
  std::string function;
  for (std::string line; std::getline(lines, line);) {
    // "00401234 <name>:" opens a function; "  401234:\tinstruction" is one.
    if (auto open = line.find(" <");
        open != std::string::npos && line.back() == ':' && line.find('\t') == std::string::npos) {
      function = line.substr(open + 2, line.size() - open - 4);
      continue;
    }
    auto tab = line.find(":\t");
    if (tab == std::string::npos || line.empty() || line[0] != ' ') continue;
    const std::string instruction = line.substr(tab + 2);
    if (i386_instruction(instruction)) continue;
    if (function == "rand" && instruction == "rdtsc") continue;  // the seeding's one read
    refused.push_back({function, instruction});
  }
  return refused;
}

TEST(InstructionSet, InstalledProgramsAndTheRuntimeNeedNothingAfterThe80386) {
  std::vector<std::string> files = {host_test::staged("ozmos/lib/libc.a"),
                                    host_test::staged("ozmos/lib/crt0.o")};
  for (const auto& entry : fs::directory_iterator(host_test::staged("ozmos/bin")))
    files.push_back(entry.path().string());
  ASSERT_GE(files.size(), 3u);  // pelvane at least
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    for (const Refusal& r : newer_instructions(file)) ADD_FAILURE() << r;
  }
}

TEST(InstructionSet, TellsThe80386FromLaterProcessors) {
  struct Row {
    const char* code;  // AT&T syntax
    bool newer;
  };
  const Row rows[] = {
      {"rep movsl", false},
      {"movzbl (%eax), %ecx", false},
      {"shld $3, %eax, %edx", false},
      {"bt %eax, %edx", false},
      {"setne %al", false},
      {"xchg %ax, %ax", false},
      {"lea 0(%esi), %esi", false},
      {"int $0x80", false},
      {"fldt (%eax)", false},
      {"fsin", false},
      {"fucompp", false},
      {"fnstsw %ax", false},
      {"cmovne %edx, %eax", true},
      {"fcmovb %st(1), %st", true},
      {"fcomi %st(1), %st", true},
      {"fucomip %st(1), %st", true},
      {"bswap %eax", true},
      {"cmpxchg %ecx, (%edx)", true},
      {"xadd %eax, (%edx)", true},
      {"cpuid", true},
      {"rdtsc", true},  // outside rand
      {"sysenter", true},
      {"syscall", true},
      {"ud2", true},
      {"nopl 0(%eax)", true},
      {"fisttpl (%eax)", true},
      {"movd %eax, %mm0", true},
      {"addps %xmm1, %xmm0", true},
      {"lfence", true},
  };
  // One function per row, and rand, whose rdtsc passes.
  std::string source = ".text\nrand:\n  rdtsc\n  ret\n";
  std::set<std::string> want;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string name = "row_" + std::to_string(i);
    source += name + ":\n  " + rows[i].code + "\n  ret\n";
    if (rows[i].newer) want.insert(name + ": " + rows[i].code);
  }
  host_test::TempDir dir("ozmos-isa");
  host_test::write_file(dir / "rows.s", source);
  host_test::RunResult as = host_test::run_program(
      {"/usr/bin/env", "gcc", "-m32", "-c", dir / "rows.s", "-o", dir / "rows.o"});
  ASSERT_EQ(as.status, 0) << as.err;

  std::set<std::string> got;
  for (const Refusal& r : newer_instructions(dir / "rows.o")) {
    size_t i = 0;
    if (std::sscanf(r.function.c_str(), "row_%zu", &i) == 1 && i < std::size(rows))
      got.insert(r.function + ": " + rows[i].code);
    else
      got.insert(r.function + ": " + r.instruction);
  }
  EXPECT_EQ(got, want);
}

}  // namespace
