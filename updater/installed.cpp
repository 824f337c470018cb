/*
 * Keeps the last installation as a small JSON record and uses it to recognise a release that would
 * be installed twice. Writing and reading share one format, and reading refuses a malformed
 * version or hash, so that repeats_last_install can compare hashes as plain text. A missing,
 * oversized or malformed record becomes nullopt, for which the answer is that nothing repeats.
 */
#include "updater/installed.h"

#include <sodium.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/json.h"

namespace sonalto::updater {
namespace {

bool is_sha256_hex(std::string_view text) {
  // 32 hash bytes make 64 digits. Upper case is refused because sha256_hex writes lower case and
  // hashes are compared as text.
  if (text.size() != 2 * crypto_hash_sha256_BYTES) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof hash);
  // High half first: the byte 0x3a becomes "3a".
  for (unsigned char byte : hash) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string installed_to_json(const InstalledRelease& record) {
  json::Value object = json::Value::object();
  object["version"] = record.version;
  object["sha256"] = record.sha256;
  return json::write_pretty(object) + "\n";
}

std::expected<InstalledRelease, std::string> installed_from_json(std::string_view text) {
  const std::string invalid = "not a record of an installed release";
  auto document = json::parse(text, {.max_depth = 4, .on_duplicate = {}});
  if (!document || !document->is_object()) return std::unexpected(invalid);
  const std::string* version = json::find_string(*document, "version");
  const std::string* hash = json::find_string(*document, "sha256");
  if (!version || !hash || !parse_version(*version) || !is_sha256_hex(*hash)) {
    return std::unexpected(invalid);
  }
  return InstalledRelease{*version, *hash};
}

std::optional<InstalledRelease> read_installed(const std::filesystem::path& path) {
  // Only a small regular file is read: a FIFO or a huge file there must not hold a check up.
  struct stat st{};
  // lstat does not follow links, so a symbolic link is refused even when it names a regular file.
  // A size of 4096 bytes still passes, 4097 does not.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > k_max_installed_bytes) {
    return std::nullopt;
  }
  auto text = files::read_file(path);
  if (!text) return std::nullopt;
  auto record = installed_from_json(*text);
  if (!record) return std::nullopt;
  return *record;
}

std::expected<void, std::string> write_installed(const std::filesystem::path& path,
                                                 const InstalledRelease& record) {
  return files::write_file_atomically(path, installed_to_json(record), 0600);
}

bool repeats_last_install(const std::optional<InstalledRelease>& last, const Version& offered,
                          const std::function<std::optional<std::string>()>& program_sha256) {
  if (!last) return false;
  auto version = parse_version(last->version);
  if (!version || *version != offered) return false;
  auto hash = program_sha256();
  // With 2.0.7 both recorded and offered, an equal hash gives true; a different one means another
  // program is on disk, so 2.0.7 may be installed again.
  return !hash || *hash == last->sha256;
}

}  // namespace sonalto::updater
