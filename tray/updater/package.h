// The downloaded package: what kind of file it is, and the one file taken out of it when it is a
// ZIP archive.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sonalto::updater {

enum class PackageKind {
  zip,   // 50 4B 03 04, 50 4B 05 06, 50 4B 07 08, or 50 4B 30 30 50 4B 03 04
  nsis,  // "MZ"
  msi,   // D0 CF 11 E0 A1 B1 1A E1
  elf,   // a 64-bit little-endian executable for this build's processor
};

// By the first bytes alone. Error: "invalid updater binary format".
std::expected<PackageKind, std::string> recognise_package(std::string_view bytes);

// An entry's extension ("exe" or "msi", in any case) names the Windows installer it holds.
std::optional<PackageKind> windows_installer_kind(std::string_view entry_name);

struct ZipEntry {
  // As the archive writes it: never use it as a path, it may hold "/", "\" or "..".
  std::string name;
  std::string bytes;
};

// The first entry in central-directory order, directories aside, whose name `wanted` accepts;
// stored and deflated entries only. Sizes and offsets are checked against the archive, the data
// against its CRC-32, and no more than `max_size` bytes are ever inflated, whatever an entry
// claims. Data before the archive (a spanning marker, a stub) is allowed. Errors (<name> escaped
// and cut short):
//   "the ZIP archive holds no suitable entry"
//   "invalid ZIP archive: no end of central directory record"
//   "invalid ZIP archive: multi-part archives are not supported"
//   "invalid ZIP archive: ZIP64 archives are not supported"
//   "invalid ZIP archive: the central directory lies outside the archive"
//   "invalid ZIP archive: a central directory entry is damaged"
//   "invalid ZIP archive: `<name>` is encrypted"
//   "invalid ZIP archive: `<name>` uses compression method <n>, which is not supported"
//   "invalid ZIP archive: `<name>` is larger than <max_size> bytes"
//   "invalid ZIP archive: the local header of `<name>` is damaged"
//   "invalid ZIP archive: the data of `<name>` lies outside the archive"
//   "invalid ZIP archive: the stored sizes of `<name>` differ"
//   "invalid ZIP archive: `<name>` holds damaged compressed data"
//   "invalid ZIP archive: `<name>` does not inflate to its stated size"
//   "invalid ZIP archive: `<name>` fails its CRC-32 check"
//   "invalid ZIP archive: out of memory while inflating `<name>`"
std::expected<ZipEntry, std::string> extract_zip_entry(
    std::string_view archive, const std::function<bool(std::string_view name)>& wanted,
    std::size_t max_size);

}  // namespace sonalto::updater
