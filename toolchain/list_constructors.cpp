// ozmos-list-constructors FILE.o...: names what in a 32-bit i386 relocatable
// object would need code to run before or after main, one line each:
//   SOURCE: global constructor for 'NAME'
//   SOURCE: global destructor for 'NAME'
// The wrappers run it on the program's own inputs (linked with -r) when the
// link is refused for global constructors or destructors, so the refusal
// names the objects.
//
// Each entry of .init_array (or .ctors) points at a start-up function, each
// entry of .fini_array (or .dtors) at an exit function. Its relocations show
// what it touches: the writable objects defined in the object file (a
// constructor's or destructor's `this`, a variable given a computed value)
// are named; calls into other local functions (gcc's per-file
// __static_initialization_and_destruction_0 at -O0, which serves both) are
// followed. A function that touches no such object (a function marked
// constructor or destructor, a destructor that never uses its object) is
// named itself. SOURCE is the file symbol the function belongs to.
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "demangle.h"
#include "elf_bytes.h"

namespace {

using ozmos_elf::demangle;
using ozmos_elf::Failure;

struct ObjectFile {
  std::vector<char> bytes;
  std::vector<Elf32_Shdr> sections;
  std::vector<Elf32_Sym> symbols;
  const char* symbol_names = nullptr;
  const char* section_names = nullptr;
};

template <typename T>
T read_at(const std::vector<char>& bytes, uint64_t off) {
  return ozmos_elf::read_at<T>(bytes, off, "truncated");
}

ObjectFile load(const std::string& path) {
  ObjectFile f;
  f.bytes = ozmos_elf::read_file(path);
  auto eh = read_at<Elf32_Ehdr>(f.bytes, 0);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
      eh.e_machine != EM_386 || eh.e_type != ET_REL || eh.e_shentsize != sizeof(Elf32_Shdr))
    throw Failure{"not a 32-bit i386 relocatable object"};
  for (uint32_t i = 0; i < eh.e_shnum; ++i)
    f.sections.push_back(
        read_at<Elf32_Shdr>(f.bytes, eh.e_shoff + uint64_t{i} * sizeof(Elf32_Shdr)));
  auto contents_in_file = [&](const Elf32_Shdr& s) {
    if (uint64_t{s.sh_offset} + s.sh_size > f.bytes.size()) throw Failure{"truncated"};
  };
  for (const auto& s : f.sections) contents_in_file(s);
  if (eh.e_shstrndx >= f.sections.size()) throw Failure{"no section names"};
  f.section_names = f.bytes.data() + f.sections[eh.e_shstrndx].sh_offset;
  for (const auto& s : f.sections) {
    if (s.sh_type != SHT_SYMTAB) continue;
    if (s.sh_link >= f.sections.size()) throw Failure{"bad symbol table"};
    f.symbol_names = f.bytes.data() + f.sections[s.sh_link].sh_offset;
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= s.sh_size; at += sizeof(Elf32_Sym))
      f.symbols.push_back(read_at<Elf32_Sym>(f.bytes, s.sh_offset + at));
  }
  if (!f.symbol_names) throw Failure{"no symbol table"};
  return f;
}

std::string section_name(const ObjectFile& f, uint32_t index) {
  return f.section_names + f.sections[index].sh_name;
}

std::string symbol_name(const ObjectFile& f, const Elf32_Sym& s) {
  return f.symbol_names + s.st_name;
}

// The implicit addend of a REL relocation: the 32 bits at its place.
int32_t addend(const ObjectFile& f, uint32_t section, const Elf32_Rel& r) {
  return read_at<int32_t>(f.bytes, uint64_t{f.sections[section].sh_offset} + r.r_offset);
}

// The symbol (function or object) defined at `offset` in section `section`.
const Elf32_Sym* symbol_at(const ObjectFile& f, uint32_t section, uint32_t offset) {
  for (const auto& s : f.symbols) {
    int type = ELF32_ST_TYPE(s.st_info);
    if ((type == STT_FUNC || type == STT_OBJECT) && s.st_shndx == section && s.st_value <= offset &&
        offset < s.st_value + (s.st_size ? s.st_size : 1))
      return &s;
  }
  return nullptr;
}

// The source file of a local symbol: the file symbol before it.
std::string source_of(const ObjectFile& f, const Elf32_Sym* sym) {
  std::string source;
  for (const auto& s : f.symbols) {
    if (&s == sym) break;
    if (ELF32_ST_TYPE(s.st_info) == STT_FILE) source = symbol_name(f, s);
  }
  return ELF32_ST_BIND(sym->st_info) == STB_LOCAL ? source : "";
}

bool is_runtime_helper(const std::string& name) {
  // Guard variables, vtables, typeinfo and the DSO handle are the compiler's.
  return name.rfind("_ZGV", 0) == 0 || name.rfind("_ZTV", 0) == 0 || name.rfind("_ZTI", 0) == 0 ||
         name.rfind("_ZTS", 0) == 0 || name == "__dso_handle";
}

struct Walker {
  const ObjectFile& f;
  std::set<const Elf32_Sym*> visited;
  std::vector<std::string> objects;

  // What the function `fn` (and the local functions it calls) touches.
  void walk(const Elf32_Sym* fn) {
    if (!visited.insert(fn).second) return;
    for (uint32_t ri = 0; ri < f.sections.size(); ++ri) {
      const Elf32_Shdr& rs = f.sections[ri];
      if (rs.sh_type != SHT_REL || rs.sh_info != fn->st_shndx) continue;
      for (uint32_t at = 0; at + sizeof(Elf32_Rel) <= rs.sh_size; at += sizeof(Elf32_Rel)) {
        auto r = read_at<Elf32_Rel>(f.bytes, rs.sh_offset + at);
        if (r.r_offset < fn->st_value || r.r_offset >= fn->st_value + fn->st_size) continue;
        touch(r, rs.sh_info);
      }
    }
  }

  void touch(const Elf32_Rel& r, uint32_t in_section) {
    uint32_t index = ELF32_R_SYM(r.r_info);
    if (index >= f.symbols.size()) return;
    const Elf32_Sym* target = &f.symbols[index];
    if (ELF32_ST_TYPE(target->st_info) == STT_SECTION) {
      int32_t offset = addend(f, in_section, r);
      if (ELF32_R_TYPE(r.r_info) == R_386_PC32) offset += 4;  // a call's displacement
      target = symbol_at(f, target->st_shndx, static_cast<uint32_t>(offset));
      if (!target) return;
    }
    if (target->st_shndx == SHN_UNDEF || target->st_shndx >= f.sections.size()) return;
    int type = ELF32_ST_TYPE(target->st_info);
    std::string name = symbol_name(f, *target);
    if (type == STT_FUNC && ELF32_ST_BIND(target->st_info) == STB_LOCAL) {
      walk(target);
    } else if (type == STT_OBJECT && (f.sections[target->st_shndx].sh_flags & SHF_WRITE) &&
               !is_runtime_helper(name)) {
      std::string plain = demangle(name);
      for (const auto& o : objects)
        if (o == plain) return;
      objects.push_back(plain);
    }
  }
};

// What runs the functions a section lists: "constructor" for start-up,
// "destructor" for exit, "" for a section of neither kind.
std::string table_kind(const ObjectFile& f, uint32_t index) {
  const std::string name = section_name(f, index);
  auto named = [&](const char* exact, const char* numbered) {
    return name == exact || name.rfind(numbered, 0) == 0;
  };
  const uint32_t type = f.sections[index].sh_type;
  if (type == SHT_INIT_ARRAY || named(".init_array", ".init_array.") || named(".ctors", ".ctors."))
    return "constructor";
  if (type == SHT_FINI_ARRAY || named(".fini_array", ".fini_array.") || named(".dtors", ".dtors."))
    return "destructor";
  return "";
}

void list(const ObjectFile& f) {
  for (uint32_t si = 0; si < f.sections.size(); ++si) {
    const std::string kind = table_kind(f, si);
    if (kind.empty()) continue;
    for (uint32_t ri = 0; ri < f.sections.size(); ++ri) {
      const Elf32_Shdr& rs = f.sections[ri];
      if (rs.sh_type != SHT_REL || rs.sh_info != si) continue;
      for (uint32_t at = 0; at + sizeof(Elf32_Rel) <= rs.sh_size; at += sizeof(Elf32_Rel)) {
        auto r = read_at<Elf32_Rel>(f.bytes, rs.sh_offset + at);
        uint32_t index = ELF32_R_SYM(r.r_info);
        if (index >= f.symbols.size()) continue;
        const Elf32_Sym* fn = &f.symbols[index];
        if (ELF32_ST_TYPE(fn->st_info) == STT_SECTION)
          fn = symbol_at(f, fn->st_shndx, static_cast<uint32_t>(addend(f, si, r)));
        if (!fn || fn->st_shndx >= f.sections.size()) continue;
        Walker w{f, {}, {}};
        w.walk(fn);
        std::string source = source_of(f, fn);
        std::string where = source.empty() ? "" : source + ": ";
        if (w.objects.empty()) w.objects.push_back(demangle(symbol_name(f, *fn)));
        for (const auto& o : w.objects)
          std::printf("%sglobal %s for '%s'\n", where.c_str(), kind.c_str(), o.c_str());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ozmos-list-constructors FILE.o...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      list(load(argv[i]));
    } catch (const Failure& e) {
      std::fprintf(stderr, "ozmos-list-constructors: %s: %s\n", argv[i], e.why.c_str());
      status = 1;
    }
  }
  return status;
}
