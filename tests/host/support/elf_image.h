// A small reader for 32-bit ELF executables, enough to check how ozmos
// programs are laid out.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A section header paired with its name as text, because sh_name in the header is only an offset
// into the file's section name table.
struct ElfSection {
  std::string name;
  Elf32_Shdr header;
};

// The whole file is kept in bytes beside the decoded headers, since section contents and symbol
// names are looked up in it by file offset.
struct ElfImage {
  std::vector<uint8_t> bytes;
  Elf32_Ehdr header{};
  std::vector<Elf32_Phdr> segments;
  std::vector<ElfSection> sections;

  // Gives the first section of that name, or null if there is none. The pointer goes into
  // sections, so it lasts only as long as this image and that vector stay unchanged.
  const ElfSection* section(const std::string& name) const {
    for (const auto& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }

  // Copies sh_size bytes from sh_offset, so the section must have that range of bytes in the file.
  std::vector<uint8_t> contents(const ElfSection& s) const {
    return {bytes.begin() + s.header.sh_offset,
            bytes.begin() + s.header.sh_offset + s.header.sh_size};
  }

  // Searches .symtab from its start and returns a copy of the first entry with this name. An image
  // without .symtab gives nullopt, the same as a name that is not found.
  std::optional<Elf32_Sym> symbol(const std::string& name) const {
    const ElfSection* symtab = section(".symtab");
    if (!symtab) return std::nullopt;
    // The sh_link of a symbol table is the index of the string section that holds its names.
    const Elf32_Shdr& strtab = sections.at(symtab->header.sh_link).header;
    // Only whole entries are read: with 16-byte entries and an sh_size of 40, those at 0 and 16
    // are taken, and the one at 32 would end at 48, so the loop stops.
    for (uint32_t off = 0; off + sizeof(Elf32_Sym) <= symtab->header.sh_size;
         off += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      std::memcpy(&sym, &bytes[symtab->header.sh_offset + off], sizeof sym);
      if (name == reinterpret_cast<const char*>(&bytes[strtab.sh_offset + sym.st_name])) return sym;
    }
    return std::nullopt;
  }
};

// Reads the file; throws std::runtime_error on anything that is not a
// well-formed 32-bit ELF file.
inline ElfImage read_elf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  ElfImage img;
  img.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (img.bytes.size() < sizeof(Elf32_Ehdr)) throw std::runtime_error("too short: " + path);
  std::memcpy(&img.header, img.bytes.data(), sizeof img.header);
  if (std::memcmp(img.header.e_ident, ELFMAG, SELFMAG) != 0 ||
      img.header.e_ident[EI_CLASS] != ELFCLASS32)
    throw std::runtime_error("not a 32-bit ELF file: " + path);
  // The sum is made in 64 bits, so large 32-bit offsets from the headers cannot wrap round and
  // pass the check.
  auto in_file = [&](uint64_t off, uint64_t size) { return off + size <= img.bytes.size(); };
  for (int i = 0; i < img.header.e_phnum; ++i) {
    // Steps by the entry size the file declares, while the check and the copy use the size of the
    // structure.
    uint64_t off = img.header.e_phoff + uint64_t(i) * img.header.e_phentsize;
    if (!in_file(off, sizeof(Elf32_Phdr))) throw std::runtime_error("bad program headers");
    Elf32_Phdr ph;
    std::memcpy(&ph, &img.bytes[off], sizeof ph);
    img.segments.push_back(ph);
  }
  // All headers are collected before any section is named, because the name table is itself a
  // section and may come after those it names.
  std::vector<Elf32_Shdr> shdrs;
  for (int i = 0; i < img.header.e_shnum; ++i) {
    uint64_t off = img.header.e_shoff + uint64_t(i) * img.header.e_shentsize;
    if (!in_file(off, sizeof(Elf32_Shdr))) throw std::runtime_error("bad section headers");
    Elf32_Shdr sh;
    std::memcpy(&sh, &img.bytes[off], sizeof sh);
    shdrs.push_back(sh);
  }
  const Elf32_Shdr& names = shdrs.at(img.header.e_shstrndx);
  for (const auto& sh : shdrs)
    img.sections.push_back(
        {reinterpret_cast<const char*>(&img.bytes[names.sh_offset + sh.sh_name]), sh});
  return img;
}
