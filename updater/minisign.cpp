/*
 * Verifies a package against a minisign key and signature, and ties the result to a version.
 * verify_package undoes the outer base64 of both texts, parses them into a PublicKey and a
 * Signature, and passes these to verify, which checks the package first and the trusted comment
 * second. It returns that comment only when both hold. check_signed_version is a separate step
 * that takes a comment and compares the version in it with the release, so callers must give it
 * the comment that verification returned.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "updater/excerpt.h"

namespace sonalto::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmBytes = 2;
// 2 + 8 + 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature: algorithm, key id, then the
// key or signature itself. The error texts below spell these sums out as literals.
constexpr std::size_t kPublicKeyBytes = kAlgorithmBytes + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = kAlgorithmBytes + 8 + crypto_sign_BYTES;

// Stops the build if libsodium's sizes ever differ from the numbers written in the error texts.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);
// The prehashed form signs a 64-byte hash, and verify takes its hash length from this constant.
static_assert(crypto_generichash_BYTES_MAX == 64);

// The buffer is an upper bound: 56 characters get 56 / 4 * 3 + 3 = 45 bytes, of which a key fills
// 42. Since no end pointer is passed, libsodium fails on text it cannot consume to the end.
// Characters in `ignore` are skipped; with nullptr none are. The variant is the standard alphabet
// with padding.
std::optional<std::string> decode(std::string_view text, const char* ignore) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), ignore, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Splits at LF; a CR before the LF belongs to the line break. Trailing empty lines are dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so its owner must outlive them. The parsers below copy what they
  // keep before they return.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // Without a further LF, `lf` is npos and substr takes the rest as the last line; the break
    // below then ends the loop.
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  // Blank lines at the end do not change the line count that the parsers insist on. Blank lines in
  // the middle do count.
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

// Copies exactly N bytes without looking at the length of `from`, so callers must check the size
// first; a shorter view would be read past its end.
template <std::size_t N>
void copy_out(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// sodium_init returns 0 on success, 1 when it had already run and -1 on failure, hence the test
// for >= 0. The result is kept for the life of the process, so a failure is not retried.
bool sodium_ready() {
  // Thread-safe and idempotent; afterwards the library picks its fastest implementations.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // The size counts a terminating NUL: three bytes give 5, and the text is cut to 4 characters
  // below.
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes_of(bytes), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(size - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Whitespace is skipped so that wrapped base64 or a final line break is accepted. The lines
  // inside the decoded text are stricter and allow none.
  return decode(text, " \t\r\n");
}

std::string key_id_hex(const KeyId& key_id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Runs from the last byte to the first, showing the id as a little-endian number: an id whose
  // bytes begin 01 02 ends in "0201". The decrement sits in the condition because an unsigned
  // index cannot go below zero.
  for (std::size_t i = key_id.size(); i-- > 0;) {
    hex += kDigits[key_id[i] >> 4];
    hex += kDigits[key_id[i] & 0xF];
  }
  return hex;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  const std::string prefix = "invalid public key: ";
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 2) {
    return std::unexpected(prefix + "expected an untrusted comment line and a key line");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(prefix + "the first line must begin with \"untrusted comment: \"");
  }
  const auto bytes = decode(lines[1], nullptr);
  if (!bytes) return std::unexpected(prefix + "the key line is not valid base64");
  // This check must precede the copies below, which take bytes 2 to 9 as the key id and 10 to 41
  // as the key.
  if (bytes->size() != kPublicKeyBytes) {
    return std::unexpected(prefix + "the key must be 42 bytes, not " +
                           std::to_string(bytes->size()));
  }
  if (!bytes->starts_with("Ed")) return std::unexpected(prefix + "unsupported key algorithm");
  PublicKey key;
  copy_out(key.key_id, std::string_view(*bytes).substr(kAlgorithmBytes));
  copy_out(key.key, std::string_view(*bytes).substr(kAlgorithmBytes + key.key_id.size()));
  return key;
}

// The configured key is the whole .pub text in base64, so there are two layers: this one, and the
// key line inside the text.
std::expected<PublicKey, std::string> decode_public_key(std::string_view base64_text) {
  const auto text = base64_decode(base64_text);
  if (!text) return std::unexpected("invalid public key: not valid base64");
  return parse_public_key(*text);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const std::string prefix = "invalid signature: ";
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 4) {
    return std::unexpected(prefix +
                           "expected four lines: untrusted comment, signature, trusted comment "
                           "and global signature");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(prefix + "the first line must begin with \"untrusted comment: \"");
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(prefix + "the third line must begin with \"trusted comment: \"");
  }

  const auto bytes = decode(lines[1], nullptr);
  if (!bytes) return std::unexpected(prefix + "the signature line is not valid base64");
  if (bytes->size() != kSignatureBytes) {
    return std::unexpected(prefix + "the signature must be 74 bytes, not " +
                           std::to_string(bytes->size()));
  }
  Signature signature;
  // Only the case of the second letter tells the two forms apart, so the comparison must stay
  // case-sensitive. A public key carries "Ed" whichever form its signatures use.
  if (bytes->starts_with("ED")) {
    signature.algorithm = SignatureAlgorithm::prehashed;
  } else if (bytes->starts_with("Ed")) {
    signature.algorithm = SignatureAlgorithm::legacy;
  } else {
    return std::unexpected(prefix + "unsupported signature algorithm");
  }
  copy_out(signature.key_id, std::string_view(*bytes).substr(kAlgorithmBytes));
  copy_out(signature.signature,
           std::string_view(*bytes).substr(kAlgorithmBytes + signature.key_id.size()));

  // minisign ends the trusted comment at the first CR or LF; an LF already ended the line.
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // With no CR, find gives npos and the whole comment stays. The cut matters because the global
  // signature covers the comment byte for byte: one extra character would make verify fail.
  comment = comment.substr(0, comment.find('\r'));
  signature.trusted_comment = std::string(comment);

  const auto global = decode(lines[3], nullptr);
  if (!global) return std::unexpected(prefix + "the global signature line is not valid base64");
  // Unlike the signature line, this one has no algorithm or key id in front, so the decoded bytes
  // are copied as they are.
  if (global->size() != signature.global_signature.size()) {
    return std::unexpected(prefix + "the global signature must be 64 bytes, not " +
                           std::to_string(global->size()));
  }
  copy_out(signature.global_signature, *global);
  return signature;
}

std::expected<Signature, std::string> decode_signature(std::string_view base64_text) {
  const auto text = base64_decode(base64_text);
  if (!text) {
    return std::unexpected(
        "the signature is not valid base64; it must be the contents of the package's \".sig\" "
        "file");
  }
  return parse_signature(*text);
}

std::expected<std::string, std::string> verify(const PublicKey& key, const Signature& signature,
                                               std::string_view package) {
  if (!sodium_ready()) {
    return std::unexpected("signature verification failed: libsodium could not be initialised");
  }
  // Comparing the ids first gives an error that names both keys. Without it, a package signed with
  // another key would be reported as not matching its signature. Equal ids prove nothing by
  // themselves; the checks below decide.
  if (key.key_id != signature.key_id) {
    return std::unexpected("the package is signed with key " + key_id_hex(signature.key_id) +
                           ", but the updater trusts key " + key_id_hex(key.key_id));
  }

  // Starts as a failure, so that only a successful check can set it to 0.
  int package_result = -1;
  // In the prehashed form the signature covers an unkeyed 64-byte BLAKE2b hash of the package; in
  // the legacy form it covers the package bytes themselves. Using the wrong branch would make a
  // good package fail.
  if (signature.algorithm == SignatureAlgorithm::prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes_of(package), package.size(), nullptr, 0);
    package_result = crypto_sign_verify_detached(signature.signature.data(), hash.data(),
                                                 hash.size(), key.key.data());
  } else {
    package_result = crypto_sign_verify_detached(signature.signature.data(), bytes_of(package),
                                                 package.size(), key.key.data());
  }
  if (package_result != 0) {
    return std::unexpected(
        "signature verification failed: the package does not match its signature");
  }

  // The second signature covers the 64 raw bytes of the first followed by the comment. This binds
  // the comment to this package: one taken from another release's signature would not verify. The
  // string is built from iterators, so zero bytes in the signature are kept.
  std::string global_message(signature.signature.begin(), signature.signature.end());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(global_message),
                                  global_message.size(), key.key.data()) != 0) {
    return std::unexpected(
        "signature verification failed: the trusted comment does not match its global "
        "signature");
  }
  return signature.trusted_comment;
}

std::expected<std::string, std::string> verify_package(std::string_view public_key_base64,
                                                       std::string_view signature_base64,
                                                       std::string_view package) {
  // The key is decoded first, so a bad key is reported even when the signature is malformed as
  // well.
  auto key = decode_public_key(public_key_base64);
  if (!key) return std::unexpected(key.error());
  auto signature = decode_signature(signature_base64);
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, package);
}

std::optional<std::string> trusted_comment_version(std::string_view trusted_comment) {
  // Fields are separated by a space or a tab and the first match wins: "timestamp:1 version:1.4.0"
  // gives "1.4.0". The name must open the field, so "myversion:2" is passed over. Two separators
  // in a row make an empty field, which is skipped, and a bare "version:" gives an empty text, not
  // nullopt.
  constexpr std::string_view kField = "version:";
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      const Version& release) {
  const auto signed_text = trusted_comment_version(trusted_comment);
  // Without it any older package signed with minisign's default comment would pass for the
  // release the manifest names.
  if (!signed_text) {
    return std::unexpected(
        std::string("the signed package names no version in its trusted comment"));
  }
  const auto signed_version = parse_version(*signed_text);
  if (!signed_version) {
    return std::unexpected("the signed package is for version " + escaped_excerpt(*signed_text) +
                           ", which is not a semantic version");
  }
  // The parsed versions are compared, not their texts. A validly signed 1.3.0 package offered as
  // release 1.4.0 is refused here, which the signature checks alone would not do.
  if (*signed_version != release) {
    return std::unexpected("the signed package is for version " + escaped_excerpt(*signed_text) +
                           ", but the release is version " + to_string(release));
  }
  return {};
}

}  // namespace sonalto::updater
