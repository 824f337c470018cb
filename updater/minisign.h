// minisign public keys and signatures as the updater receives them (base64 of the key file's and
// of the .minisig file's text), and verification of a package with libsodium.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"

namespace sonalto::updater {

// Little-endian, as minisign stores it.
using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

enum class SignatureAlgorithm {
  legacy,     // "Ed": Ed25519 over the package bytes
  prehashed,  // "ED": Ed25519 over the BLAKE2b-512 hash of the package bytes
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  // After "trusted comment: ", up to the first CR or LF.
  std::string trusted_comment;
  // Ed25519 over `signature` followed by `trusted_comment`.
  std::array<unsigned char, 64> global_signature{};
};

// Standard alphabet with padding.
std::string base64_encode(std::string_view bytes);
// Standard alphabet, padding required; ASCII spaces, tabs, CRs and LFs are skipped, so wrapped
// output of base64(1) decodes too. Nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// The key as minisign prints it: the little-endian number in sixteen upper-case hex digits.
std::string key_id_hex(const KeyId& key_id);

// The public key file's text: "untrusted comment: ..." and the base64 of "Ed", key id and key.
// Lines end in LF or CRLF. Errors begin with "invalid public key: ".
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// The configured form: base64 of that text. Adds "invalid public key: not valid base64".
std::expected<PublicKey, std::string> decode_public_key(std::string_view base64_text);

// The .minisig text: untrusted comment, signature line, "trusted comment: ..." and global
// signature; a final line break and trailing empty lines are allowed. Errors begin with
// "invalid signature: ".
std::expected<Signature, std::string> parse_signature(std::string_view text);
// The manifest's form: base64 of that text. An undecodable one fails with
// "the signature is not valid base64; it must be the contents of the package's \".sig\" file".
std::expected<Signature, std::string> decode_signature(std::string_view base64_text);

// Checks the key ids, the package against the signature, and the trusted comment against the
// global signature; yields the trusted comment. Errors:
//   "the package is signed with key <hex>, but the updater trusts key <hex>"
//   "signature verification failed: the package does not match its signature"
//   "signature verification failed: the trusted comment does not match its global signature"
std::expected<std::string, std::string> verify(const PublicKey& key, const Signature& signature,
                                               std::string_view package);

// decode_public_key, decode_signature and verify in one.
std::expected<std::string, std::string> verify_package(std::string_view public_key_base64,
                                                       std::string_view signature_base64,
                                                       std::string_view package);

// The value of the first "version:" field of a trusted comment made of "key:value" fields
// separated by tabs or spaces, as in "timestamp:1700000000\tfile:sonalto\tversion:2.0.7".
// Nullopt when there is no such field; the value may be empty.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment);

// Guards against a manifest that pairs a new version number with an older, genuinely signed
// package: the trusted comment must name a version, equal to `release` (leading "v"s skipped,
// build metadata included). Errors:
//   "the signed package names no version in its trusted comment"
//   "the signed package is for version <text>, which is not a semantic version"
//   "the signed package is for version <text>, but the release is version <release>"
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      const Version& release);

}  // namespace sonalto::updater
