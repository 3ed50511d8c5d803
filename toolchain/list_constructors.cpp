// ozmos-list-constructors FILE.o...: names what in a 32-bit i386 relocatable
// object would need code to run before or after main, one line each:
//   SOURCE: global constructor for 'NAME'
//   SOURCE: global destructor for 'NAME'
// The wrappers run it on the program's own inputs (linked with -r) when the
// link is refused for global constructors or destructors, so the refusal
// names the objects.
//
// Each entry of .init_array (or .ctors) points at a start-up function, each
// entry of .fini_array (or .dtors) at an exit function. gcc names the ones
// it makes for a file's objects _GLOBAL__sub_I_... and _GLOBAL__sub_D_...
// after some object of the file, not after the one they serve, so their
// code is read instead: its relocations, in the order of the code, and
// those of gcc's per-file __static_initialization_and_destruction_0, which
// they call (at -O0 it serves both, start-up and exit on two branches).
//   - An object is destroyed where its address is the last thing the code
//     refers to before a call of a destructor (a name with "::~"); the
//     references to it since the previous call are part of that
//     destruction (an array's end and start, say).
//   - An object is constructed where the start-up code refers to it other
//     than in a destruction: a constructor's `this`, a variable given a
//     computed value.
// Only writable objects defined in the file count. An exit function that
// calls no destructor (its destructors were inlined) cannot tell which
// object it destroys, and says so; the wrappers compile sources with
// -fno-inline for this listing, so only a prebuilt optimised object gets
// that answer. A start-up function of gcc's that constructs nothing is
// left out (at -O0 there is one wherever there are destructors). A
// function the programmer marked constructor or destructor is named
// itself.
// SOURCE is the file symbol the function belongs to.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
  const Elf32_Shdr* symbol_names = nullptr;
  const Elf32_Shdr* section_names = nullptr;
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
  f.section_names = &f.sections[eh.e_shstrndx];
  for (const auto& s : f.sections) {
    if (s.sh_type != SHT_SYMTAB) continue;
    if (s.sh_link >= f.sections.size()) throw Failure{"bad symbol table"};
    f.symbol_names = &f.sections[s.sh_link];
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= s.sh_size; at += sizeof(Elf32_Sym))
      f.symbols.push_back(read_at<Elf32_Sym>(f.bytes, s.sh_offset + at));
  }
  if (!f.symbol_names) throw Failure{"no symbol table"};
  return f;
}

std::string section_name(const ObjectFile& f, uint32_t index) {
  return ozmos_elf::string_at(f.bytes, f.section_names->sh_offset, f.section_names->sh_size,
                              f.sections[index].sh_name);
}

std::string symbol_name(const ObjectFile& f, const Elf32_Sym& s) {
  return ozmos_elf::string_at(f.bytes, f.symbol_names->sh_offset, f.symbol_names->sh_size,
                              s.st_name);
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

// One relocation in a function's code, with the symbol it refers to: for a
// reference through a section symbol, the function or object at its
// offset.
struct Reference {
  uint32_t offset;
  const Elf32_Sym* target;
  bool is_call;  // a call's or jump's displacement
};

std::vector<Reference> references_in(const ObjectFile& f, const Elf32_Sym* fn) {
  std::vector<Reference> refs;
  for (uint32_t ri = 0; ri < f.sections.size(); ++ri) {
    const Elf32_Shdr& rs = f.sections[ri];
    if (rs.sh_type != SHT_REL || rs.sh_info != fn->st_shndx) continue;
    for (uint32_t at = 0; at + sizeof(Elf32_Rel) <= rs.sh_size; at += sizeof(Elf32_Rel)) {
      auto r = read_at<Elf32_Rel>(f.bytes, rs.sh_offset + at);
      if (r.r_offset < fn->st_value || r.r_offset - fn->st_value >= fn->st_size) continue;
      const uint32_t index = ELF32_R_SYM(r.r_info);
      if (index >= f.symbols.size()) continue;
      const bool is_call =
          ELF32_R_TYPE(r.r_info) == R_386_PC32 || ELF32_R_TYPE(r.r_info) == R_386_PLT32;
      const Elf32_Sym* target = &f.symbols[index];
      if (ELF32_ST_TYPE(target->st_info) == STT_SECTION) {
        int32_t offset = addend(f, rs.sh_info, r);
        if (is_call) offset += 4;  // the displacement counts from the next instruction
        target = symbol_at(f, target->st_shndx, static_cast<uint32_t>(offset));
        if (!target) continue;
      }
      refs.push_back({r.r_offset, target, is_call});
    }
  }
  std::sort(refs.begin(), refs.end(),
            [](const Reference& a, const Reference& b) { return a.offset < b.offset; });
  return refs;
}

bool is_destructor(const std::string& plain_name) {
  return plain_name.find("::~") != std::string::npos;
}

// gcc's per-file function that both its start-up and its exit function call
// (or clones of it, ".part.0" and the like).
bool is_file_helper(const std::string& name) {
  return name.find("__static_initialization_and_destruction_") != std::string::npos;
}

// The objects a start-up or exit function constructs and destroys, with
// gcc's per-file helper followed.
struct Walker {
  const ObjectFile& f;
  std::set<const Elf32_Sym*> visited;
  std::vector<std::string> constructed;
  std::vector<std::string> destroyed;

  bool is_object(const Elf32_Sym* s) const {
    return ELF32_ST_TYPE(s->st_info) == STT_OBJECT && s->st_shndx != SHN_UNDEF &&
           s->st_shndx < f.sections.size() && (f.sections[s->st_shndx].sh_flags & SHF_WRITE) &&
           !is_runtime_helper(symbol_name(f, *s));
  }

  static void add(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }

  void walk(const Elf32_Sym* fn) {
    if (!visited.insert(fn).second) return;
    const std::vector<Reference> refs = references_in(f, fn);
    std::vector<bool> in_destruction(refs.size(), false);
    for (size_t i = 0; i < refs.size(); ++i) {
      if (!refs[i].is_call) continue;
      const Elf32_Sym* callee = refs[i].target;
      const std::string name = symbol_name(f, *callee);
      if (is_destructor(demangle(name))) {
        if (i == 0 || refs[i - 1].is_call || !is_object(refs[i - 1].target)) continue;
        const Elf32_Sym* object = refs[i - 1].target;
        add(destroyed, demangle(symbol_name(f, *object)));
        for (size_t j = i; j-- > 0 && !refs[j].is_call;)
          if (refs[j].target == object) in_destruction[j] = true;
      } else if (ELF32_ST_TYPE(callee->st_info) == STT_FUNC &&
                 ELF32_ST_BIND(callee->st_info) == STB_LOCAL && is_file_helper(name)) {
        walk(callee);
      }
    }
    for (size_t i = 0; i < refs.size(); ++i)
      if (!refs[i].is_call && !in_destruction[i] && is_object(refs[i].target))
        add(constructed, demangle(symbol_name(f, *refs[i].target)));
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
        const std::string source = source_of(f, fn);
        const std::string where = source.empty() ? "" : source + ": ";
        const std::string fn_name = symbol_name(f, *fn);
        std::vector<std::string> objects;
        if (fn_name.rfind("_GLOBAL__sub_", 0) == 0) {
          Walker w{f, {}, {}, {}};
          w.walk(fn);
          objects = kind == "constructor" ? w.constructed : w.destroyed;
          // At -O0 the start-up function is there to reach the helper
          // even when only destructors are in it: nothing to name.
          if (kind == "constructor" && objects.empty()) continue;
          if (kind == "destructor" && objects.empty()) {
            std::printf(
                "%sglobal destructor for an object its inlined destructor does not show "
                "(compile %s with -fno-inline to have it named)\n",
                where.c_str(), source.empty() ? "the file" : source.c_str());
            continue;
          }
        }
        if (objects.empty()) objects.push_back(demangle(fn_name));
        for (const auto& o : objects)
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
