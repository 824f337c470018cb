/*
 * Checks that a file is a 64-bit little-endian ELF shared object and collects the names of the
 * functions it exports. read_shared_library goes from the ELF header to the section headers, stops
 * at the first dynamic symbol table, and looks each symbol's name up in the string table that
 * section links to. Every byte comes through ElfFile::read, which checks the range against the
 * size taken at opening, so an offset found in the file is not followed past that size. Failures
 * come back as short phrases about the file.
 */
#include "platform/elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace sonalto::platform {

using namespace std::string_literals;

namespace {

// Far above any real library's symbol table; a larger one is not a module to trust.
constexpr std::uint64_t k_max_table = 64ull << 20;

class ElfFile {
 public:
  explicit ElfFile(const std::filesystem::path& path)
      : in_(path, std::ios::binary), size_(file_size(path)) {}

  bool is_open() const { return in_.is_open(); }
  std::uint64_t size() const { return size_; }

  // `length` bytes at `offset`, or nothing when the file is shorter.
  std::expected<std::string, std::string> read(std::uint64_t offset, std::uint64_t length) {
    // Comparing with size_ - offset avoids the sum offset + length, which could wrap; the first
    // test keeps the subtraction from going below zero. In a 100-byte file, 20 bytes at offset 90
    // fail because only 10 are left.
    if (offset > size_ || length > size_ - offset || length > k_max_table)
      return std::unexpected("it is cut short"s);
    std::string bytes(length, '\0');
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(length)))
      return std::unexpected("it could not be read"s);
    return bytes;
  }

  template <typename T>
  std::expected<T, std::string> read_as(std::uint64_t offset) {
    auto bytes = read(offset, sizeof(T));
    if (!bytes) return std::unexpected(bytes.error());
    T value;
    std::memcpy(&value, bytes->data(), sizeof(T));
    return value;
  }

 private:
  static std::uint64_t file_size(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // A size that cannot be read counts as 0, so the header read then fails as out of range.
    return error ? 0 : size;
  }

  std::ifstream in_;
  std::uint64_t size_;
};

std::expected<Elf64_Shdr, std::string> section(ElfFile& file, const Elf64_Ehdr& header,
                                               std::uint64_t index) {
  return file.read_as<Elf64_Shdr>(header.e_shoff + index * sizeof(Elf64_Shdr));
}

bool exported_function(const Elf64_Sym& symbol) {
  auto type = ELF64_ST_TYPE(symbol.st_info);
  auto binding = ELF64_ST_BIND(symbol.st_info);
  auto visibility = ELF64_ST_VISIBILITY(symbol.st_other);
  // An undefined symbol is an import from another library, and a local or hidden one cannot be
  // linked against from outside.
  return (type == STT_FUNC || type == STT_GNU_IFUNC) &&
         (binding == STB_GLOBAL || binding == STB_WEAK) &&
         (visibility == STV_DEFAULT || visibility == STV_PROTECTED) && symbol.st_shndx != SHN_UNDEF;
}

}  // namespace

std::uint16_t own_machine() {
#if defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__x86_64__)
  return EM_X86_64;
#else
  return EM_NONE;
#endif
}

std::expected<SharedLibrary, std::string> read_shared_library(const std::filesystem::path& path) {
  ElfFile file(path);
  if (!file.is_open()) return std::unexpected("it could not be opened"s);
  auto header = file.read_as<Elf64_Ehdr>(0);
  // A file too short to hold the header gets this same message, since the read's own error is
  // dropped.
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
    return std::unexpected("it is not an ELF file"s);
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB)
    return std::unexpected("it is not a 64-bit little-endian ELF file"s);
  if (header->e_type != ET_DYN) return std::unexpected("it is not a shared library"s);
  if (header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shoff == 0)
    return std::unexpected("it has no section table"s);
  // Bounded by the file, so that no section's place below can wrap around.
  if (header->e_shoff > file.size()) return std::unexpected("it is cut short"s);
  // Past SHN_LORESERVE sections, the count is kept in the first section's size.
  std::uint64_t count = header->e_shnum;
  if (count == 0) {
    auto first = section(file, *header, 0);
    if (!first) return std::unexpected(first.error());
    count = first->sh_size;
  }
  // Holds the loop to what the file could contain and, with the bound on e_shoff, keeps section
  // offsets from overflowing: at 64 bytes a header, a 6400-byte file allows at most 100.
  if (count > file.size() / sizeof(Elf64_Shdr)) return std::unexpected("it is cut short"s);

  SharedLibrary library{header->e_machine, {}};
  for (std::uint64_t index = 0; index < count; ++index) {
    auto symbols = section(file, *header, index);
    if (!symbols) return std::unexpected(symbols.error());
    if (symbols->sh_type != SHT_DYNSYM) continue;
    if (symbols->sh_entsize != sizeof(Elf64_Sym) || symbols->sh_link >= count)
      return std::unexpected("its dynamic symbol table is malformed"s);
    auto names_section = section(file, *header, symbols->sh_link);
    if (!names_section) return std::unexpected(names_section.error());
    auto table = file.read(symbols->sh_offset, symbols->sh_size);
    auto names = file.read(names_section->sh_offset, names_section->sh_size);
    if (!table) return std::unexpected(table.error());
    if (!names) return std::unexpected(names.error());
    // A trailing piece shorter than one entry is skipped: with 24-byte entries, a 50-byte table
    // gives symbols at 0 and 24 and stops at 48.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table->size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, table->data() + at, sizeof(symbol));
      if (!exported_function(symbol) || symbol.st_name >= names->size()) continue;
      // A name runs to its terminating zero, which must lie inside the table.
      auto end = names->find('\0', symbol.st_name);
      if (end == std::string::npos) continue;
      library.functions.push_back(names->substr(symbol.st_name, end - symbol.st_name));
    }
    return library;
  }
  return std::unexpected("it has no dynamic symbol table"s);
}

}  // namespace sonalto::platform
