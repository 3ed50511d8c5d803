/*
 * Checks an ELF file's headers and returns either an empty verdict, meaning it may run, or an exit
 * status with a reason. check_program opens the path and passes the descriptor to
 * check_open_program, which accepts only regular files and leaves the header checks to inspect.
 * The first failed check decides the message, so their order matters.
 */
#include "elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "unique_fd.h"

namespace ozrun {
namespace {

// These follow the shell's convention: 126 for a file that cannot be executed, 127 for one that is
// not found.
constexpr int NOT_RUNNABLE = 126;
constexpr int NOT_FOUND = 127;
// The host kernel refuses a program-header table above 64 KiB (as if the
// file were no executable at all, which would read as a missing IA32
// emulation).
constexpr unsigned MAX_PROGRAM_HEADERS = 65536 / sizeof(Elf32_Phdr);

// Two reads, the header and then the whole program-header table: every
// start pays for this check.
ElfVerdict inspect(int fd) {
  Elf32_Ehdr eh;
  ssize_t got = pread(fd, &eh, sizeof eh, 0);
  // A failed read gives -1 and ends here too. Only the identification bytes are needed so far, so
  // a short file of the wrong class is still reported as such.
  if (got < EI_NIDENT || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return {NOT_RUNNABLE, "not an ELF file"};
  if (eh.e_ident[EI_CLASS] != ELFCLASS32)
    return {NOT_RUNNABLE, "not a 32-bit ELF file (a 64-bit one?)"};
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) return {NOT_RUNNABLE, "not a little-endian ELF file"};
  // The fields after e_ident are used only below this point, once the whole header is known to be
  // there.
  if (static_cast<size_t>(got) != sizeof eh) return {NOT_RUNNABLE, "truncated ELF header"};
  if (eh.e_machine != EM_386)
    return {NOT_RUNNABLE, "not an i386 program (ELF machine " + std::to_string(eh.e_machine) + ")"};
  if (eh.e_type == ET_DYN)
    return {NOT_RUNNABLE, "a position-independent or shared object, not a static executable"};
  if (eh.e_type != ET_EXEC)
    return {NOT_RUNNABLE, "not an executable (ELF type " + std::to_string(eh.e_type) + ")"};
  // The table is read as an array of Elf32_Phdr, so the entry size must be exactly that.
  if (eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phnum == 0)
    return {NOT_RUNNABLE, "no usable program headers"};
  if (eh.e_phnum > MAX_PROGRAM_HEADERS)
    return {NOT_RUNNABLE, "too many program headers (" + std::to_string(eh.e_phnum) +
                              "; the host loads at most " + std::to_string(MAX_PROGRAM_HEADERS) +
                              ")"};

  std::vector<Elf32_Phdr> headers(eh.e_phnum);
  got = pread(fd, headers.data(), headers.size() * sizeof(Elf32_Phdr), eh.e_phoff);
  // Rounds down to whole headers: 100 bytes read hold 3 of 32 bytes. An interpreter found among
  // those is reported before the truncation.
  size_t complete = got > 0 ? static_cast<size_t>(got) / sizeof(Elf32_Phdr) : 0;
  bool loads = false;
  // In the file's order, as far as the file holds whole headers.
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i >= complete) return {NOT_RUNNABLE, "truncated program headers"};
    const Elf32_Phdr& ph = headers[i];
    if (ph.p_type == PT_INTERP)
      return {NOT_RUNNABLE, "dynamically linked (it names an interpreter), not static"};
    if (ph.p_type == PT_DYNAMIC)
      return {NOT_RUNNABLE, "dynamically linked (it has a dynamic section), not static"};
    if (ph.p_type == PT_LOAD) loads = true;
  }
  if (!loads) return {NOT_RUNNABLE, "no loadable segment"};
  return {};
}

}  // namespace

ElfVerdict check_program(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return {NOT_FOUND, "not found"};
    return {NOT_RUNNABLE, std::string("cannot be read: ") + std::strerror(e)};
  }
  return check_open_program(fd.get());
}

ElfVerdict check_open_program(int fd) {
  struct stat st;
  // Asks the open descriptor, not the path, so the file tested is the one inspect reads.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {NOT_RUNNABLE, "not a regular file"};
  return inspect(fd);
}

}  // namespace ozrun
