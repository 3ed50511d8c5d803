// ozmos-finish-elf [--strip] FILE: the last step of linking an ozmos
// executable, done in place.
//
// The linker script places each segment right after the one before it in the
// file, at an address congruent with its file offset, so no segment costs a
// file page of its own. That leaves the read-only and the data segments
// starting part-way into a page; this step extends each downwards to its page
// boundary (its first bytes then map the end of the previous segment's file
// page: a harmless copy, readable, or writable and private), so that every
// loadable segment starts on a 4 KiB boundary. Sections and symbols are
// unchanged. Running it twice changes nothing the second time.
//
// --strip also drops the symbol table and its strings, which lie after all
// loaded bytes; the general-purpose strip tools would lay the file out anew
// and give the data its own page again.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t page = 0x1000;

struct failure {
  std::string why;
};

template <typename T>
T read_at(const std::vector<char>& bytes, uint64_t off) {
  if (off + sizeof(T) > bytes.size()) throw failure{"headers lie outside the file"};
  T v;
  std::memcpy(&v, bytes.data() + off, sizeof v);
  return v;
}

template <typename T>
void write_at(std::vector<char>& bytes, uint64_t off, const T& v) {
  std::memcpy(bytes.data() + off, &v, sizeof v);
}

void align_segments(std::vector<char>& bytes, const Elf32_Ehdr& eh) {
  for (uint32_t i = 0; i < eh.e_phnum; ++i) {
    uint64_t at = eh.e_phoff + uint64_t{i} * sizeof(Elf32_Phdr);
    auto ph = read_at<Elf32_Phdr>(bytes, at);
    if (ph.p_type != PT_LOAD) continue;
    uint32_t delta = ph.p_vaddr % page;
    if (delta == 0) continue;
    if (ph.p_offset % page != delta) throw failure{"a segment's address and file offset disagree"};
    ph.p_vaddr -= delta;
    ph.p_paddr -= delta;
    ph.p_offset -= delta;
    ph.p_filesz += delta;
    ph.p_memsz += delta;
    ph.p_align = page;
    write_at(bytes, at, ph);
  }
}

// Drops .symtab and .strtab: keeps every other section, moves the section
// name table down over them and writes a new section header table.
void strip_symbols(std::vector<char>& bytes, Elf32_Ehdr& eh) {
  std::vector<Elf32_Shdr> sh;
  for (uint32_t i = 0; i < eh.e_shnum; ++i)
    sh.push_back(read_at<Elf32_Shdr>(bytes, eh.e_shoff + uint64_t{i} * sizeof(Elf32_Shdr)));
  std::vector<bool> drop(sh.size(), false);
  for (uint32_t i = 0; i < sh.size(); ++i)
    if (sh[i].sh_type == SHT_SYMTAB) {
      drop[i] = true;
      if (sh[i].sh_link < sh.size() && sh[i].sh_link != eh.e_shstrndx) drop[sh[i].sh_link] = true;
    }
  uint32_t loaded_end = 0;
  for (const auto& s : sh)
    if ((s.sh_flags & SHF_ALLOC) && s.sh_type != SHT_NOBITS)
      loaded_end = std::max(loaded_end, s.sh_offset + s.sh_size);

  std::vector<char> out(bytes.begin(), bytes.begin() + loaded_end);
  std::vector<Elf32_Shdr> kept;
  std::vector<uint32_t> new_index(sh.size(), 0);
  for (uint32_t i = 0; i < sh.size(); ++i) {
    if (drop[i]) continue;
    Elf32_Shdr s = sh[i];
    bool in_file = s.sh_type != SHT_NULL && s.sh_type != SHT_NOBITS;
    if (in_file && !(s.sh_flags & SHF_ALLOC)) {
      if (uint64_t{s.sh_offset} + s.sh_size > bytes.size())
        throw failure{"section lies outside the file"};
      s.sh_offset = static_cast<uint32_t>(out.size());
      out.insert(out.end(), bytes.begin() + sh[i].sh_offset,
                 bytes.begin() + sh[i].sh_offset + sh[i].sh_size);
    }
    new_index[i] = static_cast<uint32_t>(kept.size());
    kept.push_back(s);
  }
  for (auto& s : kept)
    if (s.sh_link) s.sh_link = new_index[s.sh_link];
  while (out.size() % 4) out.push_back(0);
  eh.e_shoff = static_cast<uint32_t>(out.size());
  eh.e_shnum = static_cast<uint16_t>(kept.size());
  eh.e_shstrndx = static_cast<uint16_t>(new_index[eh.e_shstrndx]);
  for (const auto& s : kept)
    out.insert(out.end(), reinterpret_cast<const char*>(&s),
               reinterpret_cast<const char*>(&s) + sizeof s);
  write_at(out, 0, eh);
  bytes.swap(out);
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
    std::vector<char> bytes;
    {
      std::ifstream in(file, std::ios::binary);
      if (!in) throw failure{"cannot open"};
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto eh = read_at<Elf32_Ehdr>(bytes, 0);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_machine != EM_386 || eh.e_phentsize != sizeof(Elf32_Phdr) ||
        (eh.e_shnum && eh.e_shentsize != sizeof(Elf32_Shdr)))
      throw failure{"not a 32-bit i386 ELF executable"};
    align_segments(bytes, eh);
    if (strip) strip_symbols(bytes, eh);
    // Written through the existing file, so its permissions stay.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw failure{"cannot write"};
  } catch (const failure& f) {
    std::fprintf(stderr, "ozmos-finish-elf: %s: %s\n", file.c_str(), f.why.c_str());
    return 1;
  }
  return 0;
}
