/*
 * Tells update packages apart by their first bytes and takes one file out of a ZIP archive held in
 * memory. extract_zip_entry finds the end record at the back, follows it to the central directory
 * and walks that until the caller's test accepts a name; read_entry then locates the data, unpacks
 * it and checks its CRC. Sizes and offsets come from the archive itself, so they are compared with
 * the bounds before data is read through them. A failed check comes back as an error text, not as
 * partial data.
 */
#include "tray/updater/package.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "tray/updater/excerpt.h"

namespace sonalto::updater {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kElfMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr std::uint16_t kElfMachine = 183;  // EM_AARCH64
#else
constexpr std::uint16_t kElfMachine = 0;  // no update package fits an unknown processor
#endif

// The bytes 50 4b 05 06, "PK" and two numbers, read as little-endian. The two signatures below are
// formed the same way.
constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kCentralDirectoryHeader = 0x02014b50;
constexpr std::uint32_t kLocalFileHeader = 0x04034b50;
// Fixed parts only; names, extra fields and comments of variable length follow them.
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kMaxCommentBytes = 0xFFFF;

// Little-endian reads; callers check the bounds first.
std::uint16_t u16(std::string_view s, std::size_t at) {
  // The casts keep a byte such as 0xF0 from being sign-extended over its neighbour. The bytes 34
  // 12 give 0x1234.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

bool is_elf_executable(std::string_view b) {
  constexpr std::size_t kHeaderBytes = 64;  // Elf64_Ehdr
  // The size test also covers the reads at 16 and 18 below. The octal escape ends after three
  // digits, where a hexadecimal one would swallow the E.
  if (b.size() < kHeaderBytes || !b.starts_with("\177ELF")) {
    return false;
  }
  const bool elf64_little_endian_v1 = b[4] == 2 && b[5] == 1 && b[6] == 1;
  const std::uint16_t type = u16(b, 16);
  const bool executable = type == 2 || type == 3;  // ET_EXEC, or ET_DYN for PIE
  return elf64_little_endian_v1 && executable && u16(b, 18) == kElfMachine;
}

std::unexpected<std::string> damaged(const std::string& what) {
  return std::unexpected("invalid ZIP archive: " + what);
}

std::string named(std::string_view name) {
  return "`" + escaped_excerpt(name) + "`";
}

// Filled from the central directory, since a local header may hold zero sizes when the archive was
// written as a stream. The name is a view into the archive and lives no longer than it.
struct CentralEntry {
  std::string_view name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_offset = 0;
};

// zlib gets exactly the stated size as room, so a stream cannot grow past it.
std::expected<std::string, std::string> inflate_entry(std::string_view data,
                                                      const CentralEntry& entry) {
  std::string out(entry.size, '\0');
  unsigned char spare = 0;  // zlib wants a valid pointer even for no room
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.empty() ? &spare : reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // Negative window bits: a raw deflate stream, as ZIP stores it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    return damaged("out of memory while inflating " + named(entry.name));
  }
  int result = Z_OK;
  while (result == Z_OK)
    result = inflate(&stream, Z_FINISH);
  const bool output_full = stream.avail_out == 0;
  const uLong produced = stream.total_out;
  inflateEnd(&stream);

  // With a stated size of 5, a stream of 3 bytes ends early and one of 9 fills the room without
  // ending; both count as a wrong size. Input that runs out with room left is reported as damaged
  // data.
  if (result == Z_STREAM_END && produced == entry.size) return out;
  if (result == Z_STREAM_END || (result == Z_BUF_ERROR && output_full)) {
    return damaged(named(entry.name) + " does not inflate to its stated size");
  }
  if (result == Z_MEM_ERROR) return damaged("out of memory while inflating " + named(entry.name));
  return damaged(named(entry.name) + " holds damaged compressed data");
}

// data_end is where the central directory starts; neither the local header nor the data may reach
// past it.
std::expected<ZipEntry, std::string> read_entry(std::string_view archive, std::size_t base,
                                                std::size_t data_end, const CentralEntry& entry,
                                                std::size_t max_size) {
  if ((entry.flags & 0x1) != 0) return damaged(named(entry.name) + " is encrypted");
  if (entry.method != 0 && entry.method != 8) {
    return damaged(named(entry.name) + " uses compression method " + std::to_string(entry.method) +
                   ", which is not supported");
  }
  // Must come before inflate_entry, which allocates this many bytes.
  if (entry.size > max_size) {
    return damaged(named(entry.name) + " is larger than " + std::to_string(max_size) + " bytes");
  }
  const std::size_t local = base + entry.local_offset;
  // The first comparison keeps the subtraction from wrapping. With data_end 1000 and local 990
  // only 10 bytes remain, fewer than the 30 of a header.
  if (local > data_end || data_end - local < kLocalHeaderBytes ||
      u32(archive, local) != kLocalFileHeader) {
    return damaged("the local header of " + named(entry.name) + " is damaged");
  }
  // The local name and extra field may differ in length from the central ones.
  const std::size_t data_start = local + kLocalHeaderBytes + u16(archive, local + 26) +
                                 static_cast<std::size_t>(u16(archive, local + 28));
  if (data_start > data_end || data_end - data_start < entry.compressed_size) {
    return damaged("the data of " + named(entry.name) + " lies outside the archive");
  }
  const std::string_view data = archive.substr(data_start, entry.compressed_size);

  std::string bytes;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.size) {
      return damaged("the stored sizes of " + named(entry.name) + " differ");
    }
    bytes = std::string(data);
  } else {
    auto inflated = inflate_entry(data, entry);
    if (!inflated) return std::unexpected(inflated.error());
    bytes = std::move(*inflated);
  }
  // Taken over the unpacked bytes, so it checks stored and deflated entries alike. The inner call
  // yields the starting value, and the size fits the cast because it equals a 32-bit field.
  const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                         static_cast<uInt>(bytes.size()));
  if (crc != entry.crc) return damaged(named(entry.name) + " fails its CRC-32 check");
  return ZipEntry{std::string(entry.name), std::move(bytes)};
}

}  // namespace

std::expected<PackageKind, std::string> recognise_package(std::string_view b) {
  using namespace std::string_view_literals;
  // An archive starts with a local header, with the end record when it is empty, or with a marker
  // left by splitting.
  if (b.starts_with("PK\x03\x04"sv) || b.starts_with("PK\x05\x06"sv) ||
      b.starts_with("PK\x07\x08"sv) || b.starts_with("PK00PK\x03\x04"sv)) {
    return PackageKind::zip;
  }
  // MZ opens Windows programs in general, so nsis here means no more than that.
  if (b.starts_with("MZ"sv)) return PackageKind::nsis;
  if (b.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::msi;
  if (is_elf_executable(b)) return PackageKind::elf;
  return std::unexpected("invalid updater binary format");
}

std::optional<PackageKind> windows_installer_kind(std::string_view entry_name) {
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name stays.
  // "dir/Setup.EXE" gives "Setup.EXE", then "exe" and nsis.
  const std::string_view file = entry_name.substr(entry_name.find_last_of("/\\") + 1);
  const std::size_t dot = file.rfind('.');
  // A leading dot starts a name, not an extension, so ".exe" gives none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(file.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "exe") return PackageKind::nsis;
  if (extension == "msi") return PackageKind::msi;
  return std::nullopt;
}

// The names are offered in directory order and the first one accepted decides; if reading that
// entry fails, no later one is tried.
std::expected<ZipEntry, std::string> extract_zip_entry(
    std::string_view archive, const std::function<bool(std::string_view name)>& wanted,
    std::size_t max_size) {
  // The end record is the last thing in the archive, followed only by its own comment.
  std::optional<std::size_t> end_record;
  if (archive.size() >= kEndRecordBytes) {
    // A comment can push the record at most 65535 bytes forward: an archive of 100000 bytes is
    // searched from 99978 down to 34443, one of 100 bytes from 78 down to 0.
    const std::size_t lowest = archive.size() - kEndRecordBytes -
                               std::min(archive.size() - kEndRecordBytes, kMaxCommentBytes);
    for (std::size_t at = archive.size() - kEndRecordBytes + 1; at-- > lowest;) {
      // The comment length must lead exactly to the archive's end, so a signature that happens to
      // occur inside a comment is passed over unless its length fits too.
      if (u32(archive, at) == kEndOfCentralDirectory &&
          at + kEndRecordBytes + u16(archive, at + 20) == archive.size()) {
        end_record = at;
        break;
      }
    }
  }
  if (!end_record) return damaged("no end of central directory record");
  const std::size_t end = *end_record;
  const std::uint16_t entries = u16(archive, end + 10);
  const std::uint32_t directory_size = u32(archive, end + 12);
  const std::uint32_t directory_offset = u32(archive, end + 16);
  // Fields with all bits set tell a reader to look in the ZIP64 records instead.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return damaged("ZIP64 archives are not supported");
  }
  if (u16(archive, end + 4) != 0 || u16(archive, end + 6) != 0 ||
      u16(archive, end + 8) != entries) {
    return damaged("multi-part archives are not supported");
  }
  // Offsets count from the archive's own start, which data in front of it moves.
  if (static_cast<std::uint64_t>(directory_size) + directory_offset > end) {
    return damaged("the central directory lies outside the archive");
  }
  // With end 1100, size 100 and offset 900, the directory starts at 1000 and the archive at 100,
  // so 100 bytes stand in front of it.
  const std::size_t directory = end - directory_size;
  const std::size_t base = directory - directory_offset;

  std::size_t at = directory;
  for (std::size_t i = 0; i < entries; ++i) {
    // A record is measured against what is left before at moves over it, so at never passes end
    // and end - at cannot wrap.
    if (end - at < kCentralHeaderBytes || u32(archive, at) != kCentralDirectoryHeader) {
      return damaged("a central directory entry is damaged");
    }
    const std::size_t name_length = u16(archive, at + 28);
    const std::size_t record = kCentralHeaderBytes + name_length + u16(archive, at + 30) +
                               static_cast<std::size_t>(u16(archive, at + 32));
    if (end - at < record) return damaged("a central directory entry is damaged");
    CentralEntry entry;
    entry.flags = u16(archive, at + 8);
    entry.method = u16(archive, at + 10);
    entry.crc = u32(archive, at + 16);
    entry.compressed_size = u32(archive, at + 20);
    entry.size = u32(archive, at + 24);
    entry.local_offset = u32(archive, at + 42);
    entry.name = archive.substr(at + kCentralHeaderBytes, name_length);
    at += record;
    // A trailing slash marks a folder, which has no data to read. at has already moved on, so
    // continue reaches the next record.
    if (entry.name.ends_with('/') || !wanted(entry.name)) continue;
    // Entry data lies before the central directory.
    return read_entry(archive, base, directory, entry, max_size);
  }
  // Also the result for an archive without entries.
  return std::unexpected("the ZIP archive holds no suitable entry");
}

}  // namespace sonalto::updater
