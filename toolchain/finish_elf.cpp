// ozmos-finish-elf [--strip] FILE: the last step of linking an ozmos
// executable, done in place. It lays the file out anew:
//
//   page 0   the ELF header and the program headers, then the file bytes of
//            each later segment that fits there at its offset within its
//            page (the read-only data, the initialised data), then the
//            non-loaded sections and the section header table if they fit
//            too;
//   page 1   the code segment, from a page-aligned offset, so the code starts
//            at its page boundary and no header is loaded with it;
//   then     each segment that did not fit in page 0, at the next offset
//            congruent with its address, and the non-loaded sections
//            (symbols, debug information, section names) with the section
//            header table if page 0 had no room for them.
//
// The linker script gives the read-only data an address that lies as far
// into its page as the headers reach, and the data the address that
// follows on from the read-only data's, so that a small program's data
// shares the headers' file page and its file is one page plus its code.
// Every loadable segment is then extended downwards to its page boundary
// (its first bytes map what precedes it in the file: a harmless copy,
// readable, or writable and private), so that each starts on a 4 KiB
// boundary in memory at a file offset congruent with its address.
//
// Section contents, addresses and symbols are unchanged. A segment's content
// is told by the sections in it, not by its extended start, so running this
// again changes nothing.
//
// --strip also drops the symbol table with its strings and the debug
// information (the .debug_* sections), as a strip does.
//
// A program with thread-local storage is refused: ozmos gives a program no
// thread-local segment (and %gs selects nothing), so its first use of such a
// variable would fault. The refusal names each thread-local variable the
// symbol table shows, with its source file where the symbol is local, or
// each thread-local section when there is no symbol table.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demangle.h"
#include "elf_bytes.h"

namespace {

constexpr uint32_t PAGE = 0x1000;

using ozmos_elf::Failure;

template <typename T>
T read_at(const std::vector<char>& bytes, uint64_t off) {
  return ozmos_elf::read_at<T>(bytes, off, "headers lie outside the file");
}

template <typename T>
void write_at(std::vector<char>& bytes, uint64_t off, const T& v) {
  if (bytes.size() < off + sizeof v) bytes.resize(off + sizeof v);
  std::memcpy(bytes.data() + off, &v, sizeof v);
}

void put_at(std::vector<char>& out, uint64_t off, const std::vector<char>& in, uint64_t from,
            uint64_t size) {
  if (from + size > in.size()) throw Failure{"a section or segment lies outside the file"};
  if (out.size() < off + size) out.resize(off + size);
  std::copy_n(in.begin() + from, size, out.begin() + off);
}

uint64_t align_up(uint64_t v, uint64_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

// The smallest offset at or after `at` that is congruent with `addr`.
uint64_t congruent_after(uint64_t at, uint32_t addr) { return at + (addr - at) % PAGE; }

struct Elf {
  Elf32_Ehdr eh;
  std::vector<Elf32_Phdr> ph;
  std::vector<Elf32_Shdr> sh;
};

bool loaded(const Elf32_Shdr& s) { return (s.sh_flags & SHF_ALLOC) && s.sh_size != 0; }
bool has_file_bytes(const Elf32_Shdr& s) {
  return s.sh_type != SHT_NULL && s.sh_type != SHT_NOBITS;
}

bool in_segment(const Elf32_Shdr& s, const Elf32_Phdr& p) {
  return s.sh_addr >= p.p_vaddr &&
         uint64_t{s.sh_addr} + s.sh_size <= uint64_t{p.p_vaddr} + p.p_memsz;
}

Elf read_elf(const std::vector<char>& bytes) {
  Elf f;
  f.eh = read_at<Elf32_Ehdr>(bytes, 0);
  const Elf32_Ehdr& eh = f.eh;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_386 || eh.e_type != ET_EXEC ||
      eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_shentsize != sizeof(Elf32_Shdr) ||
      eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
    throw Failure{"not a 32-bit i386 ELF executable with section headers"};
  for (uint32_t i = 0; i < eh.e_phnum; ++i)
    f.ph.push_back(read_at<Elf32_Phdr>(bytes, eh.e_phoff + uint64_t{i} * sizeof(Elf32_Phdr)));
  for (uint32_t i = 0; i < eh.e_shnum; ++i)
    f.sh.push_back(read_at<Elf32_Shdr>(bytes, eh.e_shoff + uint64_t{i} * sizeof(Elf32_Shdr)));
  for (const auto& p : f.ph) {
    if (p.p_type != PT_LOAD && p.p_filesz != 0)
      throw Failure{"a segment other than a loadable one holds file bytes"};
    if (p.p_type == PT_LOAD && (p.p_filesz > p.p_memsz || p.p_vaddr % PAGE != p.p_offset % PAGE))
      throw Failure{"a segment's address, file offset and sizes disagree"};
  }
  return f;
}

// What a loadable segment holds: from its first loaded section to the end
// of its file bytes.
struct Content {
  uint32_t addr;    // first byte's address
  uint32_t size;    // file bytes
  uint32_t from;    // their offset in the input
  uint32_t end;     // end address in memory
  uint64_t to = 0;  // their offset in the output
};

Content content_of(const Elf& f, const Elf32_Phdr& p) {
  uint32_t first = p.p_vaddr + p.p_memsz;
  for (const auto& s : f.sh)
    if (loaded(s) && in_segment(s, p)) first = std::min(first, s.sh_addr);
  if (first == p.p_vaddr + p.p_memsz) first = p.p_vaddr;
  const uint32_t file_end = p.p_vaddr + p.p_filesz;
  return {first, file_end > first ? file_end - first : 0, p.p_offset + (first - p.p_vaddr),
          p.p_vaddr + p.p_memsz};
}

// Whether the name at `offset` in the section-name table starts with
// ".debug".
bool section_name_is_debug(const std::vector<char>& bytes, const Elf32_Shdr& names,
                           uint32_t offset) {
  static constexpr char DEBUG_PREFIX[] = ".debug";
  const uint64_t at = uint64_t{names.sh_offset} + offset;
  const uint64_t length = sizeof DEBUG_PREFIX - 1;
  if (offset + length > names.sh_size || at + length > bytes.size()) return false;
  return std::memcmp(bytes.data() + at, DEBUG_PREFIX, length) == 0;
}

// Marks what a strip drops: the symbol table, its string table and the
// debug sections (never loaded).
std::vector<bool> strippable(const Elf& f, const std::vector<char>& bytes) {
  std::vector<bool> drop(f.sh.size(), false);
  const Elf32_Shdr& names = f.sh[f.eh.e_shstrndx];
  for (uint32_t i = 0; i < f.sh.size(); ++i) {
    const Elf32_Shdr& s = f.sh[i];
    if (s.sh_type == SHT_SYMTAB) {
      drop[i] = true;
      const uint32_t link = s.sh_link;
      if (link < f.sh.size() && link != f.eh.e_shstrndx && link != 0) drop[link] = true;
    }
    if (!(s.sh_flags & SHF_ALLOC) && section_name_is_debug(bytes, names, s.sh_name)) drop[i] = true;
  }
  return drop;
}

// The non-loaded sections' bytes and then the section header table, laid
// out from `start`; returns the end. Fills in the kept sections' offsets.
uint64_t lay_out_tail(uint64_t start, const Elf& f, const std::vector<bool>& drop,
                      std::vector<Elf32_Shdr>& kept, uint64_t& table) {
  uint64_t at = start;
  kept.clear();
  for (uint32_t i = 0; i < f.sh.size(); ++i) {
    if (drop[i]) continue;
    Elf32_Shdr s = f.sh[i];
    if (has_file_bytes(s) && !(s.sh_flags & SHF_ALLOC)) {
      at = align_up(at, s.sh_addralign);
      s.sh_offset = static_cast<uint32_t>(at);
      at += s.sh_size;
    }
    kept.push_back(s);
  }
  table = align_up(at, 4);
  return table + kept.size() * sizeof(Elf32_Shdr);
}

std::string string_at(const std::vector<char>& bytes, const Elf32_Shdr& table, uint32_t offset) {
  return ozmos_elf::string_at(bytes, table.sh_offset, table.sh_size, offset);
}

// What the compiler adds beside a thread-local variable: guards of C++
// thread_local objects with dynamic initialisation.
bool is_compiler_thread_local(const std::string& name) {
  return name == "__tls_guard" || name.rfind("_ZGV", 0) == 0;
}

// One line for each thread-local variable, "SOURCE: thread-local variable
// 'NAME'" (SOURCE for local symbols only), or for each thread-local section
// if the symbol table names none.
std::vector<std::string> thread_locals(const Elf& f, const std::vector<char>& bytes) {
  std::vector<std::string> found;
  for (const auto& table : f.sh) {
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= f.sh.size()) continue;
    const Elf32_Shdr& names = f.sh[table.sh_link];
    std::string source;
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
      const auto sym = read_at<Elf32_Sym>(bytes, uint64_t{table.sh_offset} + at);
      const std::string name = string_at(bytes, names, sym.st_name);
      if (ELF32_ST_TYPE(sym.st_info) == STT_FILE) source = name;
      if (ELF32_ST_TYPE(sym.st_info) != STT_TLS || sym.st_shndx == SHN_UNDEF ||
          is_compiler_thread_local(name))
        continue;
      const bool local = ELF32_ST_BIND(sym.st_info) == STB_LOCAL;
      found.push_back((local && !source.empty() ? source + ": " : "") + "thread-local variable '" +
                      ozmos_elf::demangle(name) + "'");
    }
  }
  if (!found.empty()) return found;
  // Without symbols, each variable's own section (-fdata-sections) names it.
  const Elf32_Shdr& section_names = f.sh[f.eh.e_shstrndx];
  for (const auto& s : f.sh) {
    if (!(s.sh_flags & SHF_TLS) || s.sh_size == 0) continue;
    const std::string section = string_at(bytes, section_names, s.sh_name);
    std::string variable;
    for (const char* prefix : {".tbss.", ".tdata."})
      if (section.rfind(prefix, 0) == 0) variable = section.substr(std::strlen(prefix));
    if (variable.empty())
      found.push_back("thread-local section '" + section + "'");
    else if (!is_compiler_thread_local(variable))
      found.push_back("thread-local variable '" + ozmos_elf::demangle(variable) + "'");
  }
  if (!found.empty()) return found;
  for (const auto& p : f.ph)
    if (p.p_type == PT_TLS && p.p_memsz != 0) return {"a thread-local segment"};
  return found;
}

std::vector<char> finish(const std::vector<char>& bytes, bool strip) {
  Elf f = read_elf(bytes);
  std::vector<std::string> tls = thread_locals(f, bytes);
  if (!tls.empty()) {
    std::string why;
    for (const std::string& line : tls) why += line + "\n";
    throw Failure{why +
                  "ozmos has no thread-local storage: a program is a single thread, so such a "
                  "variable can be a plain one (static or global)"};
  }
  const uint64_t headers = sizeof(Elf32_Ehdr) + f.ph.size() * sizeof(Elf32_Phdr);
  if (headers > PAGE) throw Failure{"too many program headers"};

  // Loadable segments: into page 0 where they fit, else after what came
  // before them, at a congruent offset.
  std::vector<char> out(PAGE, 0);
  uint64_t page0_used = headers;
  uint64_t file_end = PAGE;
  std::vector<Content> contents(f.ph.size());
  for (uint32_t i = 0; i < f.ph.size(); ++i) {
    Elf32_Phdr& p = f.ph[i];
    if (p.p_type != PT_LOAD) continue;
    Content& c = contents[i];
    c = content_of(f, p);
    const uint32_t delta = c.addr % PAGE;
    if (c.size == 0) {
      c.to = 0;
    } else if (delta >= page0_used && delta + uint64_t{c.size} <= PAGE) {
      c.to = delta;
      page0_used = delta + uint64_t{c.size};
    } else {
      c.to = congruent_after(file_end, c.addr);
      file_end = c.to + c.size;
    }
    put_at(out, c.to, bytes, c.from, c.size);
    p.p_vaddr = p.p_paddr = c.addr - delta;
    p.p_offset = static_cast<uint32_t>(c.size ? c.to - delta : 0);
    p.p_filesz = c.size ? delta + c.size : 0;
    p.p_memsz = c.end - p.p_vaddr;
    p.p_align = PAGE;
  }
  if (file_end > UINT32_MAX) throw Failure{"the file would grow past 4 GiB"};

  // Loaded sections move with their segments.
  for (auto& s : f.sh) {
    if (!(s.sh_flags & SHF_ALLOC)) continue;
    bool placed = false;
    for (uint32_t i = 0; i < f.ph.size() && !placed; ++i)
      if (f.ph[i].p_type == PT_LOAD && in_segment(s, f.ph[i]) && s.sh_addr >= contents[i].addr) {
        s.sh_offset = static_cast<uint32_t>(contents[i].to + (s.sh_addr - contents[i].addr));
        placed = true;
      }
    if (!placed && s.sh_size != 0) throw Failure{"a loaded section lies outside every segment"};
  }

  const std::vector<bool> drop =
      strip ? strippable(f, bytes) : std::vector<bool>(f.sh.size(), false);
  std::vector<Elf32_Shdr> kept;
  uint64_t table = 0;
  if (lay_out_tail(page0_used, f, drop, kept, table) > PAGE) {
    lay_out_tail(file_end, f, drop, kept, table);
  }
  std::vector<uint32_t> new_index(f.sh.size(), 0);
  for (uint32_t i = 0, n = 0; i < f.sh.size(); ++i)
    if (!drop[i]) new_index[i] = n++;
  for (uint32_t i = 0, k = 0; i < f.sh.size(); ++i) {
    if (drop[i]) continue;
    Elf32_Shdr& s = kept[k++];
    if (has_file_bytes(s) && !(s.sh_flags & SHF_ALLOC))
      put_at(out, s.sh_offset, bytes, f.sh[i].sh_offset, s.sh_size);
    if (s.sh_link < new_index.size()) s.sh_link = new_index[s.sh_link];
  }
  for (uint32_t k = 0; k < kept.size(); ++k)
    write_at(out, table + uint64_t{k} * sizeof(Elf32_Shdr), kept[k]);

  f.eh.e_phoff = sizeof(Elf32_Ehdr);
  f.eh.e_shoff = static_cast<uint32_t>(table);
  f.eh.e_shnum = static_cast<uint16_t>(kept.size());
  f.eh.e_shstrndx = static_cast<uint16_t>(new_index[f.eh.e_shstrndx]);
  write_at(out, 0, f.eh);
  for (uint32_t i = 0; i < f.ph.size(); ++i)
    write_at(out, f.eh.e_phoff + uint64_t{i} * sizeof(Elf32_Phdr), f.ph[i]);
  out.resize(std::max<uint64_t>(out.size(), file_end));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool strip = argc == 3 && std::string(argv[1]) == "--strip";
  if (argc != 2 && !strip) {
    std::fprintf(stderr, "usage: ozmos-finish-elf [--strip] FILE\n");
    return 2;
  }
  const std::string file = argv[argc - 1];
  try {
    const std::vector<char> out = finish(ozmos_elf::read_file(file), strip);
    // Written through the existing file, so its permissions stay.
    std::ofstream o(file, std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!o) throw Failure{"cannot write"};
  } catch (const Failure& f) {
    // One line of the reason at a time, each naming the file.
    std::size_t start = 0;
    for (std::size_t end; (end = f.why.find('\n', start)) != std::string::npos; start = end + 1)
      std::fprintf(stderr, "ozmos-finish-elf: %s: %s\n", file.c_str(),
                   f.why.substr(start, end - start).c_str());
    std::fprintf(stderr, "ozmos-finish-elf: %s: %s\n", file.c_str(), f.why.substr(start).c_str());
    return 1;
  }
  return 0;
}
