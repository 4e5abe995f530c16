/*
 * Lists what a 64-bit shared library exports by walking its section headers. ReadElfExports loads
 * the whole file into memory, copies out the headers with ReadAt, and resolves names with StringAt
 * in the string table that a section links to. A bad header or section table gives nullopt, while
 * a truncated symbol or dynamic table keeps the entries read so far.
 */
#include "tee/test/elf_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tee_test {
namespace {

template <typename T>
bool ReadAt(const std::vector<char>& file, size_t offset, T* out) {
  // The offset is checked first so that the subtraction cannot wrap. Copying also avoids unaligned
  // access.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

std::string StringAt(const std::vector<char>& file, const Elf64_Shdr& table,
                     size_t index) {
  size_t offset = table.sh_offset + index;
  // The strnlen below stops at the end of the file if a terminator is missing.
  if (index >= table.sh_size || offset >= file.size()) return "";
  return std::string(file.data() + offset,
                     strnlen(file.data() + offset, file.size() - offset));
}

}  // namespace

std::optional<ElfExports> ReadElfExports(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(stream)),
                         std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  // A file that cannot be opened leaves the vector empty and ends here as nullopt.
  if (!ReadAt(file, 0, &header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN) {
    return std::nullopt;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!ReadAt(file, header.e_shoff + i * header.e_shentsize, &sections[i])) {
      return std::nullopt;
    }
  }
  ElfExports exports;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_link >= sections.size()) continue;
    // For both section types handled below, sh_link is the index of their string table.
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (section.sh_type == SHT_DYNSYM) {
      for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
           offset += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol;
        if (!ReadAt(file, section.sh_offset + offset, &symbol)) break;
        int binding = ELF64_ST_BIND(symbol.st_info);
        // Undefined symbols are imports, and local ones are not offered to other modules.
        if (symbol.st_shndx == SHN_UNDEF ||
            (binding != STB_GLOBAL && binding != STB_WEAK)) {
          continue;
        }
        exports.symbols.insert(StringAt(file, strings, symbol.st_name));
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      for (size_t offset = 0; offset + sizeof(Elf64_Dyn) <= section.sh_size;
           offset += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!ReadAt(file, section.sh_offset + offset, &entry)) break;
        if (entry.d_tag == DT_SONAME) {
          exports.soname = StringAt(file, strings, entry.d_un.d_val);
        }
      }
    }
  }
  return exports;
}

}  // namespace tee_test
