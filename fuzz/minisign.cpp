// The minisign readers: keys, signatures and base64 from the release host, and the version in a
// trusted comment. Any input is refused with a message or read; base64 reads back.
#include "updater/minisign.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  if (const auto decoded = updater::base64_decode(text)) {
    const std::string encoded = updater::base64_encode(*decoded);
    fuzz::require(updater::base64_decode(encoded) == decoded, "base64 reads back");
  }
  const auto key = updater::parse_public_key(text);
  if (!key) fuzz::require(key.error().starts_with("invalid public key: "), "key errors say so");
  (void)updater::decode_public_key(text);

  const auto signature = updater::parse_signature(text);
  if (!signature) {
    fuzz::require(signature.error().starts_with("invalid signature: "), "signature errors say so");
  } else {
    // A key that signed nothing: verification runs to its end and refuses.
    const updater::PublicKey stranger{signature->key_id, {}};
    fuzz::require(!updater::verify(stranger, *signature, text).has_value(),
                  "no package verifies against a zero key");
    const auto release = updater::parse_version("2.0.7");
    (void)updater::check_signed_version(signature->trusted_comment, *release);
  }
  (void)updater::decode_signature(text);

  const auto [comment, version] = fuzz::split_line(text);
  (void)updater::trusted_comment_version(comment);
  if (const auto release = updater::parse_version(version)) {
    (void)updater::check_signed_version(comment, *release);
  }
  return 0;
}
