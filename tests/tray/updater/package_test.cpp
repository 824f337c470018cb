/*
 * Tests how an update package is recognised by its first bytes, how an installer is recognised by
 * its file name, and how one wanted entry is taken out of a ZIP archive. Most archives are built
 * in memory by make_zip from Entry values, whose optional fields replace the true sizes, checksum,
 * offset or payload. Tests pass a name predicate and a size limit to extract_zip_entry, then check
 * the entry or the exact error text. A fixture made by another ZIP program guards against the
 * writer and reader sharing a mistake.
 */
#include "tray/updater/package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/tray/updater/fixture.h"

namespace sonalto::updater {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A 64-bit ELF header: class, data and version bytes, then e_type and e_machine.
std::string elf(char elf_class, char data, std::uint16_t type, std::uint16_t machine) {
  // 64 bytes is the full length of this header, which is why the row cut to 63 must be refused.
  std::string header(64, '\0');
  header.replace(0, 4, "\177ELF");
  header[4] = elf_class;
  header[5] = data;
  header[6] = 1;
  // Both fields are written low byte first whatever the data byte says, so the big-endian row
  // differs from an accepted one in that byte alone.
  header[16] = static_cast<char>(type & 0xFF);
  header[17] = static_cast<char>(type >> 8);
  header[18] = static_cast<char>(machine & 0xFF);
  header[19] = static_cast<char>(machine >> 8);
  return header;
}

TEST(PackageRecognise, ByFirstBytes) {
  const std::string invalid = "invalid updater binary format";
  // The s suffix keeps NUL bytes inside a literal, which would otherwise end the string early. An
  // end record alone is accepted as a ZIP, since an empty archive starts with one, but behind the
  // PK00 marker a local header is required.
  const std::pair<std::string, std::expected<PackageKind, std::string>> cases[] = {
      {"PK\x03\x04rest"s, PackageKind::zip},
      {"PK\x05\x06"s, PackageKind::zip},
      {"PK\x07\x08"s, PackageKind::zip},
      {"PK00PK\x03\x04"s, PackageKind::zip},
      {"MZ", PackageKind::nsis},
      {"MZ\x90\x00"s, PackageKind::nsis},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, PackageKind::msi},
      {elf(2, 1, 2, 62), PackageKind::elf},  // x86-64 executable
      {elf(2, 1, 3, 62), PackageKind::elf},  // position-independent executable
      {"", std::unexpected(invalid)},
      {"M", std::unexpected(invalid)},
      {"mz", std::unexpected(invalid)},
      {"PK\x03", std::unexpected(invalid)},
      {"PK\x01\x02"s, std::unexpected(invalid)},
      {"PK00PK\x05\x06"s, std::unexpected(invalid)},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::unexpected(invalid)},
      {"#!/bin/sh\n", std::unexpected(invalid)},
      {elf(1, 1, 2, 62), std::unexpected(invalid)},   // 32-bit
      {elf(2, 2, 2, 62), std::unexpected(invalid)},   // big-endian
      {elf(2, 1, 1, 62), std::unexpected(invalid)},   // relocatable object
      {elf(2, 1, 4, 62), std::unexpected(invalid)},   // core dump
      {elf(2, 1, 2, 183), std::unexpected(invalid)},  // aarch64
      {elf(2, 1, 2, 3), std::unexpected(invalid)},    // i386
      {elf(2, 1, 2, 62).substr(0, 63), std::unexpected(invalid)},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    EXPECT_EQ(recognise_package(bytes), expected);
  }
  // And a real executable: this test program.
  const auto self = files::read_file("/proc/self/exe");
  // This holds for an x86-64 Linux build; the table above refuses an aarch64 executable.
  ASSERT_TRUE(self.has_value()) << self.error();
  EXPECT_EQ(recognise_package(*self), PackageKind::elf);
}

TEST(PackageWindowsInstaller, ByExtension) {
  // The extension is compared without regard to case, and a name must stand before it, after
  // either kind of slash. A trailing slash marks a directory, so setup.exe/ is no installer.
  const std::pair<std::string, std::optional<PackageKind>> cases[] = {
      {"Sonalto_2.0.7_x64-setup.exe", PackageKind::nsis},
      {"dir/Setup.EXE", PackageKind::nsis},
      {"Sonalto_2.0.7_x64_en-US.msi", PackageKind::msi},
      {"dir\\x.Msi", PackageKind::msi},
      {"readme.txt", std::nullopt},
      {"exe", std::nullopt},
      {".exe", std::nullopt},
      {"dir/.msi", std::nullopt},
      {"setup.exe.sig", std::nullopt},
      {"setup.exe/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(windows_installer_kind(name), kind);
  }
}

// A ZIP writer for the tests, with a way to lie in every field an attacker controls.
struct Entry {
  explicit Entry(std::string entry_name, std::string entry_data = {})
      : name(std::move(entry_name)), data(std::move(entry_data)) {}
  // A copy with one field changed.
  template <class T, class V>
  Entry with(T Entry::*field, V value) const {
    // Works on a copy, so calls can be chained and the original entry stays usable.
    Entry copy = *this;
    copy.*field = static_cast<T>(value);
    return copy;
  }

  std::string name;
  std::string data;
  std::uint16_t method = 8;
  std::uint16_t flags = 0;
  std::optional<std::string> payload;  // instead of the compressed data
  // Left empty, these take the true value computed by make_zip. A size, compressed size or CRC set
  // here goes into both the local header, unless a descriptor is used, and the central directory,
  // so the two agree on the false value.
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> local_offset;
};

std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  // Negative window bits give a raw deflate stream, without the zlib header and checksum, which is
  // the form ZIP method 8 stores.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the largest size the output can reach, so a single deflate call with Z_FINISH
  // can complete the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  // zlib's input pointer may lack const depending on how it is configured, hence the cast; deflate
  // does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer from the bound to the bytes written; the spare zeros would otherwise count as
  // compressed data.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  // ZIP fields are little-endian, so the low half goes first: 0x12345678 becomes 78 56 34 12.
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
std::uint32_t u32(std::size_t n) {
  return static_cast<std::uint32_t>(n);
}

std::string make_zip(const std::vector<Entry>& entries, std::string_view prefix = "") {
  std::string out(prefix);
  std::string directory;
  for (const Entry& e : entries) {
    // A given payload is used as it stands, whatever the method, while the CRC and size below
    // still come from data. That is how an entry gets contents that disagree with its headers.
    const std::string payload =
        e.payload ? *e.payload : (e.method == 8 ? deflate_raw(e.data) : e.data);
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const std::uint32_t size = e.size.value_or(u32(e.data.size()));
    const std::uint32_t compressed = e.compressed_size.value_or(u32(payload.size()));
    // Offsets are counted from the end of the prefix, as if it had been put in front of a finished
    // archive. A reader must work out the shift: with PK00 in front, the first header is stated at
    // 0 but lies at 4.
    const std::uint32_t offset = e.local_offset.value_or(u32(out.size() - prefix.size()));
    // With a data descriptor the local header leaves the sizes and the CRC at zero.
    const bool descriptor = (e.flags & 0x8) != 0;
    out += "PK\x03\x04"sv;
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    put32(out, descriptor ? 0 : crc);
    put32(out, descriptor ? 0 : compressed);
    put32(out, descriptor ? 0 : size);
    put16(out, u32(e.name.size()));
    // The local header states four extra bytes and the directory states none, so a reader that
    // took the length from the directory would start the data four bytes early.
    put16(out, 4);
    out += e.name;
    out += "\xFE\xCA\x00\x00"sv;  // an extra field the central directory does not repeat
    out += payload;
    if (descriptor) {
      // The true values follow the data here, and the directory below repeats them, so a reader
      // can get them without parsing this record.
      out += "PK\x07\x08"sv;
      put32(out, crc);
      put32(out, compressed);
      put32(out, size);
    }
    directory += "PK\x01\x02"sv;
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, e.flags);
    put16(directory, e.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, compressed);
    put32(directory, size);
    put16(directory, u32(e.name.size()));
    // These are the extra length, comment length, disk number and internal attributes, followed by
    // 32 bits of external attributes. None is used here, but leaving one out would move the offset
    // after them.
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += e.name;
  }
  // Taken before the directory is appended, so it is where the directory starts, again without the
  // prefix.
  const std::uint32_t directory_offset = u32(out.size() - prefix.size());
  out += directory;
  // The end record is 22 bytes when it has no comment. The tests patch it by distance from the
  // end, so a change to its layout here would move what they hit.
  out += "PK\x05\x06"sv;
  put32(out, 0);
  put16(out, u32(entries.size()));
  put16(out, u32(entries.size()));
  put32(out, u32(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

bool installer(std::string_view name) {
  return windows_installer_kind(name).has_value();
}

// Equals 1048576, the number that the size error below has to quote.
constexpr std::size_t kMax = 1 << 20;

TEST(PackageZip, ExtractsFirstWantedEntry) {
  const std::string program = "MZ" + std::string(5000, 'x') + "tail";
  struct Case {
    std::string name;
    std::string archive;
    std::size_t max_size;
    std::string expected_name;
    std::string expected_bytes;
  };
  // The first row skips a text file and a directory named like a program, then stops at Setup.EXE
  // without going on to b.msi. The program is 5006 bytes, and a limit of exactly that must still
  // pass. Entry names come back unchanged, path parts included.
  const Case cases[] = {
      {"deflated",
       make_zip({Entry("readme.txt", "hi"), Entry("dir.exe/", ""), Entry("app/Setup.EXE", program),
                 Entry("b.msi", "second")}),
       kMax, "app/Setup.EXE", program},
      {"stored", make_zip({Entry("a.msi", program).with(&Entry::method, 0)}), kMax, "a.msi",
       program},
      {"empty", make_zip({Entry("a.exe", "")}), kMax, "a.exe", ""},
      {"exactly the limit", make_zip({Entry("a.exe", program)}), program.size(), "a.exe", program},
      {"data descriptor", make_zip({Entry("a.exe", program).with(&Entry::flags, 0x8)}), kMax,
       "a.exe", program},
      {"spanning marker in front", make_zip({Entry("a.exe", program)}, "PK00"), kMax, "a.exe",
       program},
      {"hostile name, returned as data", make_zip({Entry("../../evil.exe", "x")}), kMax,
       "../../evil.exe", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = extract_zip_entry(c.archive, installer, c.max_size);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(entry->name, c.expected_name);
    EXPECT_EQ(entry->bytes, c.expected_bytes);
  }
  // The archive with a marker in front is still a ZIP package.
  EXPECT_EQ(recognise_package(make_zip({Entry("a.exe")}, "PK00")), PackageKind::zip);
}

TEST(PackageZip, RejectsHostileArchives) {
  const std::string program(100'000, 'z');
  const std::string bomb(2'000'000, '\0');
  const std::string good = make_zip({Entry("a.exe", program)});
  const std::string compressed = deflate_raw(program);
  // Overwrites one field of the end record in place, keeping the length. Counted from the end, the
  // offsets are 18 for this disk's number, 14 for the entries on this disk, 12 for the total, 10
  // for the directory size and 6 for its offset.
  const auto patched = [](std::string archive, std::size_t from_end, std::uint32_t value,
                          bool wide) {
    std::string bytes;
    wide ? put32(bytes, value) : put16(bytes, value);
    archive.replace(archive.size() - from_end, bytes.size(), bytes);
    return archive;
  };
  std::string with_comment = good;
  // The last two bytes hold the comment length, now 3. Adding "ab" leaves the record a byte short,
  // while "abc" completes it.
  with_comment.replace(with_comment.size() - 2, 2, "\x03\x00"sv);
  const std::string p = "invalid ZIP archive: ";
  struct Case {
    std::string name;
    std::string archive;
    std::string error;
  };
  // The exact message shows which check fired, so the table also fixes their order. A total of
  // 0xFFFF beside a count of 1 must report ZIP64 before the counts are compared, and a stored
  // entry stating 5 bytes for 1 must fail on range before its sizes are compared. The bomb stating
  // 1000 bytes passes the limit check on its stated size, so the mismatch has to be caught while
  // inflating.
  const Case cases[] = {
      {"nothing wanted", make_zip({Entry("a.txt"), Entry("b.exe/")}),
       "the ZIP archive holds no suitable entry"},
      {"empty archive", make_zip({}), "the ZIP archive holds no suitable entry"},
      {"not an archive", "PK\x03\x04" + std::string(100, 'x'),
       p + "no end of central directory record"},
      {"cut short", good.substr(0, good.size() - 1), p + "no end of central directory record"},
      {"trailing byte", good + "x", p + "no end of central directory record"},
      {"comment shorter than stated", with_comment + "ab",
       p + "no end of central directory record"},
      {"zip64 entries", patched(good, 12, 0xFFFF, false), p + "ZIP64 archives are not supported"},
      {"zip64 offset", patched(good, 6, 0xFFFFFFFF, true), p + "ZIP64 archives are not supported"},
      {"second disk", patched(good, 18, 1, false), p + "multi-part archives are not supported"},
      {"entry counts differ", patched(good, 14, 2, false),
       p + "multi-part archives are not supported"},
      {"directory past the end", patched(good, 6, 0x7FFFFFFF, true),
       p + "the central directory lies outside the archive"},
      {"directory larger than the archive", patched(good, 10, 0x7FFFFFFF, true),
       p + "the central directory lies outside the archive"},
      {"more entries than written",
       patched(patched(make_zip({Entry("a.txt", "x")}), 12, 2, false), 14, 2, false),
       p + "a central directory entry is damaged"},
      // Taken for data in front of the archive, which moves every local header.
      {"directory offset too small", patched(good, 6, 1, true),
       p + "the local header of `a.exe` is damaged"},
      {"encrypted", make_zip({Entry("a.exe", "x").with(&Entry::flags, 1)}),
       p + "`a.exe` is encrypted"},
      {"bzip2",
       make_zip({Entry("a.exe", "x").with(&Entry::method, 12).with(&Entry::payload, "BZh")}),
       p + "`a.exe` uses compression method 12, which is not supported"},
      {"states more than the limit", make_zip({Entry("a.exe", bomb)}),
       p + "`a.exe` is larger than 1048576 bytes"},
      {"local header elsewhere", make_zip({Entry("a.exe", "x").with(&Entry::local_offset, 1)}),
       p + "the local header of `a.exe` is damaged"},
      {"local header past the data",
       make_zip({Entry("a.exe").with(&Entry::local_offset, 0x10000000)}),
       p + "the local header of `a.exe` is damaged"},
      {"data runs into the directory",
       make_zip({Entry("a.exe", "x").with(&Entry::method, 0).with(&Entry::compressed_size, 5)}),
       p + "the data of `a.exe` lies outside the archive"},
      {"stored sizes differ",
       make_zip({Entry("a.exe", "xy").with(&Entry::method, 0).with(&Entry::payload, "x")}),
       p + "the stored sizes of `a.exe` differ"},
      {"bad deflate block", make_zip({Entry("a.exe", "x").with(&Entry::payload, "\xFF\xFF")}),
       p + "`a.exe` holds damaged compressed data"},
      {"deflate stream cut",
       make_zip({Entry("a.exe", program).with(&Entry::payload, compressed.substr(0, 10))}),
       p + "`a.exe` holds damaged compressed data"},
      {"bomb stating a small size", make_zip({Entry("a.exe", bomb).with(&Entry::size, 1000)}),
       p + "`a.exe` does not inflate to its stated size"},
      {"states more than it holds", make_zip({Entry("a.exe", program).with(&Entry::size, 100'001)}),
       p + "`a.exe` does not inflate to its stated size"},
      {"states nothing", make_zip({Entry("a.exe", program).with(&Entry::size, 0)}),
       p + "`a.exe` does not inflate to its stated size"},
      {"wrong checksum", make_zip({Entry("a.exe", program).with(&Entry::crc, 1)}),
       p + "`a.exe` fails its CRC-32 check"},
      {"stored, wrong checksum",
       make_zip({Entry("a.exe", "x").with(&Entry::method, 0).with(&Entry::crc, 1)}),
       p + "`a.exe` fails its CRC-32 check"},
      {"name escaped in errors", make_zip({Entry("a\n\xFF.exe", "x").with(&Entry::flags, 1)}),
       p + "`a\\n?.exe` is encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = extract_zip_entry(c.archive, installer, kMax);
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error(), c.error);
  }
  // The well-formed archive these are made from, and one with a comment, do extract.
  EXPECT_EQ(extract_zip_entry(good, installer, kMax)->bytes, program);
  EXPECT_EQ(extract_zip_entry(with_comment + "abc", installer, kMax)->bytes, program);
}

TEST(PackageZip, ReadsArchiveMadeByZip) {
  // Streamed by Info-ZIP: sizes and CRCs follow the data, the local headers hold zeros.
  const std::string archive = read_fixture("installer.zip");
  // Rebuilds the expected contents, MZ followed by the numbers 1 to 2000 on lines of their own, so
  // that the whole entry can be compared.
  std::string installer_bytes = "MZ";
  for (int i = 1; i <= 2000; ++i)
    installer_bytes += std::to_string(i) + "\n";

  const auto entry = extract_zip_entry(archive, installer, kMax);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->name, "bin/Sonalto_2.0.7_x64-setup.exe");
  EXPECT_EQ(entry->bytes, installer_bytes);
  EXPECT_EQ(recognise_package(archive), PackageKind::zip);
  EXPECT_EQ(recognise_package(entry->bytes), PackageKind::nsis);

  // The same archive with another predicate gives another entry: the caller's function decides
  // what is wanted, not the installer name rule.
  const auto note = extract_zip_entry(
      archive, [](std::string_view name) { return name == "notes.txt"; }, kMax);
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(note->bytes, "note");
}

// Every truncation and many single-byte corruptions fail cleanly or yield bounded output.
TEST(PackageZip, SurvivesCorruption) {
  // The wanted a.exe holds 3003 bytes, under the limit of 4096, so the undamaged archive would
  // extract. Entries on both sides of it, one deflated and one stored, put more kinds of field in
  // the path of the damage.
  const std::string archive =
      make_zip({Entry("doc.txt", "text"), Entry("a.exe", std::string(3000, 'q') + "end"),
                Entry("b.msi", "stored").with(&Entry::method, 0)});
  // The end record closes the archive and has no comment, so a cut of even one byte breaks it and
  // no shorter prefix may succeed.
  for (std::size_t n = 0; n < archive.size(); ++n) {
    const auto entry = extract_zip_entry(archive.substr(0, n), installer, 4096);
    EXPECT_FALSE(entry.has_value()) << n;
  }
  for (std::size_t i = 0; i < archive.size(); ++i) {
    // Flips the lowest bit, the highest bit and then the whole byte, which changes length fields
    // by small and by large amounts.
    for (const int flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = archive;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      const auto entry = extract_zip_entry(damaged, installer, 4096);
      // Success is allowed, because a changed byte may lie in a field that does not matter or in
      // another entry; a damaged name may even make b.msi the first match. What must hold is the
      // size limit.
      if (entry) {
        EXPECT_LE(entry->bytes.size(), 4096u) << i;
      }
    }
  }
}

}  // namespace
}  // namespace sonalto::updater
