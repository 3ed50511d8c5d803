/*
 * Checks an executable in two independent ways. One works on the decoded headers and lists each
 * departure from the expected layout of three loadable segments with the code first; the other
 * runs common binary tools on the file and gathers their errors. Both report through their result,
 * which is empty when nothing was found, so one call can show several problems.
 */
#include "support/ozmos_executable.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "support/process.h"

namespace {

constexpr uint32_t PAGE = 0x1000;

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// The ranges exclude their ends, so neighbours do not overlap: 0x200 bytes at 0x1000 only touch
// 0x1000 bytes at 0.
bool overlap(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
  return a < b + b_size && b < a + a_size;
}

}  // namespace

std::vector<std::string> layout_faults(const ElfImage& img) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& why) { faults.push_back(why); };
  const Elf32_Ehdr& eh = img.header;

  std::vector<Elf32_Phdr> loads;
  for (const auto& ph : img.segments)
    if (ph.p_type == PT_LOAD) loads.push_back(ph);
  if (loads.size() != 3) {
    fault(std::to_string(loads.size()) + " loadable segments, not 3");
    // The checks below index three flags and take the first segment as code, so they need exactly
    // this count.
    return faults;
  }
  // In file order: code, read-only data, writable data. The flags must match exactly, so a
  // writable code segment is a fault.
  const uint32_t flags[3] = {PF_R | PF_X, PF_R, PF_R | PF_W};
  for (size_t i = 0; i < loads.size(); ++i) {
    const Elf32_Phdr& ph = loads[i];
    const std::string which = "segment " + std::to_string(i) + " ";
    if (ph.p_flags != flags[i]) fault(which + "has flags " + hex(ph.p_flags));
    if (ph.p_vaddr % PAGE != 0) fault(which + "starts at " + hex(ph.p_vaddr) + ", not on a page");
    // A page of the file can be mapped only if both remainders agree: address 0x401000 with offset
    // 0x2000 passes, with offset 0x2010 it does not.
    if (ph.p_offset % PAGE != ph.p_vaddr % PAGE)
      fault(which + "file offset " + hex(ph.p_offset) + " is not congruent with its address");
    if (uint64_t{ph.p_offset} + ph.p_filesz > img.bytes.size())
      fault(which + "runs past the end of the file");
    // More memory than file bytes is allowed, as zero-filled data needs it.
    if (ph.p_filesz > ph.p_memsz) fault(which + "has more file bytes than memory");
    // Gaps are allowed: a first segment at 0x400000 with 0x1234 bytes ends at 0x401234, and a
    // second at 0x402000 passes.
    if (i > 0 && ph.p_vaddr < loads[i - 1].p_vaddr + uint64_t{loads[i - 1].p_memsz})
      fault(which + "does not lie above the one before it");
  }

  const Elf32_Phdr& code = loads[0];
  if (code.p_vaddr != 0x400000) fault("the code segment is at " + hex(code.p_vaddr));
  if (code.p_offset % PAGE != 0) fault("the code segment's file offset is not page-aligned");
  // With a 52-byte ELF header followed by three 32-byte program headers this is 148, so code at
  // file offset 0 overlaps them and code at 0x1000 does not.
  const uint64_t headers_end =
      std::max<uint64_t>(eh.e_ehsize, eh.e_phoff + uint64_t{eh.e_phnum} * eh.e_phentsize);
  if (overlap(code.p_offset, code.p_filesz, 0, headers_end))
    fault("the code segment holds the ELF or program headers");
  if (eh.e_entry != code.p_vaddr)
    fault("the entry point " + hex(eh.e_entry) + " is not the code segment's first byte");
  // A file without the symbol, such as a stripped one, is not at fault.
  if (auto start = img.symbol("_start"); start && start->st_value != eh.e_entry)
    fault("_start is at " + hex(start->st_value) + ", not at the entry point");
  return faults;
}

std::string tool_complaints(const std::string& path) {
  const std::vector<std::vector<std::string>> readers = {
      {"readelf", "--all", "--wide", path},
      {"objdump", "--all-headers", "--disassemble", path},
      {"gdb", "-nx", "-batch", "-ex", "info files", path},
  };
  std::string complaints;
  for (const auto& reader : readers) {
    // env finds each tool through PATH. A tool that is not installed makes env fail, which counts
    // as a complaint.
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), reader.begin(), reader.end());
    host_test::RunResult r = host_test::run_program(argv);
    if (r.status != 0) complaints += reader[0] + ": exit status " + std::to_string(r.status) + "\n";
    // Tools may warn and still exit with 0, so every line on standard error counts; their normal
    // output is ignored.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) complaints += reader[0] + ": " + line + "\n";
  }
  return complaints;
}
