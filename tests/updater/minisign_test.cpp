/*
 * Checks package verification against keys and signatures made by minisign itself, along with the
 * parsers, the base64 code and the version check beneath it. The updater takes the base64 of a
 * whole key or signature file, so the helpers split such a file into lines, change one and join
 * them again before it is encoded. A successful verify_package returns the trusted comment, and
 * check_signed_version then ties that comment to the announced release. Key, package and signature
 * fixtures belong together and have to be regenerated as a set.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/updater/fixture.h"

namespace sonalto::updater {
namespace {

// Must equal the trusted comment in both release signature fixtures, without the "trusted comment:
// " prefix.
const std::string kComment = "timestamp:1700000000\tfile:package.bin\tversion:2.0.7";
// One message covers altered bytes, a wrong key behind a matching id and a wrong algorithm label
// alike.
const std::string kBadPackage =
    "signature verification failed: the package does not match its signature";
// Given when the package itself verifies but the comment, or the second signature that covers it,
// has been changed.
const std::string kBadComment =
    "signature verification failed: the trusted comment does not match its global signature";
const std::string kNotBase64 =
    "the signature is not valid base64; it must be the contents of the package's \".sig\" file";

// Splits at LF. A final LF adds no empty line, but blank lines before it are kept: "a\n\n" gives
// "a" and "". Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    // Without another LF, lf is npos and the length is far too large; substr cuts it to what is
    // left.
    lines.push_back(text.substr(start, lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The last line gets an ending too, so text rebuilt from lines_of ends in a line break even if the
// source did not.
std::string joined(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  std::string text;
  for (const auto& line : lines)
    text += line + std::string(eol);
  return text;
}

// The key id minisign printed into the public key's comment, padded to sixteen digits.
std::string printed_key_id(const std::string& public_key_text) {
  const std::string first = lines_of(public_key_text).at(0);
  // The id is the last word of the comment line.
  const std::string hex = first.substr(first.rfind(' ') + 1);
  // Needs at most 16 digits, or the subtraction wraps around. An id printed with 14 digits gets
  // two zeros in front.
  return std::string(16 - hex.size(), '0') + hex;
}

// The public key line's bytes, after base64.
std::string key_bytes(const std::string& public_key_text) {
  return base64_decode(lines_of(public_key_text).at(1)).value();
}

// Swaps the decoded key while the comment line stays, so a test can alter the algorithm, id, key
// or length separately.
std::string with_key_bytes(const std::string& public_key_text, const std::string& bytes) {
  auto lines = lines_of(public_key_text);
  lines[1] = base64_encode(bytes);
  return joined(lines);
}

// In a signature file, index 0 is the untrusted comment, 1 the signature, 2 the trusted comment
// and 3 the global signature.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  auto lines = lines_of(text);
  lines.at(index) = line;
  return joined(lines);
}

TEST(MinisignVerify, AcceptsSignaturesMadeByMinisign) {
  const std::string key = base64_encode(read_fixture("release.pub"));
  const std::string package = read_fixture("package.bin");
  // The same package signed in both of minisign's formats: over a hash of the file, and over the
  // file itself.
  for (const char* name : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    SCOPED_TRACE(name);
    const std::string sig = read_fixture(name);
    EXPECT_EQ(verify_package(key, base64_encode(sig), package), kComment);
    // Wrapped base64 and CRLF line ends are read the same way.
    std::string wrapped = base64_encode(joined(lines_of(sig), "\r\n"));
    // Each step is 77 because an inserted LF pushes the rest along by one: breaks land at 76 and
    // 153, with 76 characters of base64 between them.
    for (std::size_t i = 76; i < wrapped.size(); i += 77)
      wrapped.insert(i, "\n");
    EXPECT_EQ(verify_package(key, wrapped, package), kComment);
    // The trusted comment ends at its first CR, as minisign reads it.
    const std::string cr = with_line(sig, 2, "trusted comment: " + kComment + "\rignored");
    EXPECT_EQ(verify_package(key, base64_encode(cr), package), kComment);
  }
}

TEST(MinisignVerify, RejectsTampering) {
  const std::string release = read_fixture("release.pub");
  const std::string other = read_fixture("other.pub");
  const std::string package = read_fixture("package.bin");
  const std::string prehashed = read_fixture("package.bin.minisig");
  const std::string legacy = read_fixture("package.bin.legacy.minisig");
  const std::string by_other = read_fixture("package.bin.other.minisig");

  std::string flipped = package;
  // Flips the lowest bit of the fourth byte, so the length stays the same and just the content
  // differs.
  flipped[3] = static_cast<char>(flipped[3] ^ 0x01);

  // The release key's id with the other key's Ed25519 key.
  std::string impostor = key_bytes(release);
  // The 42 key bytes are two of algorithm, eight of key id and 32 of key, so the key begins at
  // offset 10. With the id left alone the id check passes, and the signature check has to refuse
  // it.
  impostor.replace(10, 32, key_bytes(other).substr(10));

  // The legacy signature relabelled as prehashed, and the other way round.
  const auto relabel = [](const std::string& sig, const char* algorithm) {
    std::string bytes = base64_decode(lines_of(sig).at(1)).value();
    // The first two bytes name the algorithm: "ED" is prehashed and "Ed" is legacy.
    bytes.replace(0, 2, algorithm);
    return with_line(sig, 1, base64_encode(bytes));
  };

  // The first id comes from the signature and the second from the configured key, so the two
  // messages are mirror images. A mismatch is reported before the package is looked at.
  const std::string mismatch_release = "the package is signed with key " + printed_key_id(release) +
                                       ", but the updater trusts key " + printed_key_id(other);
  const std::string mismatch_other = "the package is signed with key " + printed_key_id(other) +
                                     ", but the updater trusts key " + printed_key_id(release);
  struct Case {
    std::string name;
    std::string key;
    std::string sig;
    std::string package;
    std::string error;
  };
  // The appended byte is a zero, so even a NUL at the end must count. The changed comment ends in
  // 6 instead of 7, turning the signed version into 2.0.6. The legacy file has the same trusted
  // comment, yet its global signature does not fit the prehashed file, because minisign's global
  // signature covers the package signature as well as the comment.
  const Case cases[] = {
      {"other key trusted", other, prehashed, package, mismatch_release},
      {"signed by other key", release, by_other, package, mismatch_other},
      {"same key id, other key", with_key_bytes(release, impostor), prehashed, package,
       kBadPackage},
      {"flipped byte, prehashed", release, prehashed, flipped, kBadPackage},
      {"flipped byte, legacy", release, legacy, flipped, kBadPackage},
      {"byte appended", release, prehashed, package + '\0', kBadPackage},
      {"last byte cut", release, legacy, package.substr(0, package.size() - 1), kBadPackage},
      {"empty package", release, prehashed, "", kBadPackage},
      {"legacy read as prehashed", release, relabel(legacy, "ED"), package, kBadPackage},
      {"prehashed read as legacy", release, relabel(prehashed, "Ed"), package, kBadPackage},
      {"changed trusted comment", release,
       with_line(prehashed, 2, "trusted comment: " + kComment.substr(0, kComment.size() - 1) + "6"),
       package, kBadComment},
      {"other global signature", release, with_line(prehashed, 3, lines_of(legacy).at(3)), package,
       kBadComment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verify_package(base64_encode(c.key), base64_encode(c.sig), c.package);
    // Fatal, because error() may not be read from a result that holds the comment.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(MinisignVerify, RejectsSignatureThatIsNotBase64) {
  const std::string key = base64_encode(read_fixture("release.pub"));
  const std::string sig = read_fixture("package.bin.minisig");
  // The first text is the .minisig content itself, without the outer base64. Dropping one
  // character breaks the grouping in fours.
  for (const std::string& text :
       {sig, base64_encode(sig) + "!", base64_encode(sig).substr(1), std::string("%%%%")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(verify_package(key, text, read_fixture("package.bin")).error(), kNotBase64);
  }
}

TEST(MinisignParse, ReadsFieldsOfBothKinds) {
  const auto key = parse_public_key(read_fixture("release.pub"));
  ASSERT_TRUE(key.has_value()) << key.error();
  // Compared with the id minisign printed, so the digits' order and the leading zeros must agree
  // as well.
  EXPECT_EQ(key_id_hex(key->key_id), printed_key_id(read_fixture("release.pub")));

  const std::pair<const char*, SignatureAlgorithm> kinds[] = {
      {"package.bin.minisig", SignatureAlgorithm::prehashed},
      {"package.bin.legacy.minisig", SignatureAlgorithm::legacy}};
  for (const auto& [name, algorithm] : kinds) {
    SCOPED_TRACE(name);
    const auto sig = parse_signature(read_fixture(name));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ(sig->algorithm, algorithm);
    EXPECT_EQ(sig->key_id, key->key_id);
    EXPECT_EQ(sig->trusted_comment, kComment);
  }
}

TEST(MinisignParse, RejectsMalformedPublicKeys) {
  const std::string pub = read_fixture("release.pub");
  const std::string bytes = key_bytes(pub);
  const std::string prefix = "invalid public key: ";
  // The checks run from the outside in: number of lines, prefix, base64, length, algorithm. The
  // key line may not even have a trailing space, although base64_decode skips spaces elsewhere.
  // "ED" is refused because it marks prehashed signatures and is not valid for a key.
  const std::pair<std::string, std::string> cases[] = {
      {"", "expected an untrusted comment line and a key line"},
      {lines_of(pub).at(1), "expected an untrusted comment line and a key line"},
      {pub + "extra\n", "expected an untrusted comment line and a key line"},
      {with_line(pub, 0, "comment: x"), "the first line must begin with \"untrusted comment: \""},
      {with_line(pub, 1, lines_of(pub).at(1) + " "), "the key line is not valid base64"},
      {with_line(pub, 1, "RWQ"), "the key line is not valid base64"},
      {with_key_bytes(pub, bytes + "x"), "the key must be 42 bytes, not 43"},
      {with_key_bytes(pub, bytes.substr(0, 41)), "the key must be 42 bytes, not 41"},
      {with_key_bytes(pub, "ED" + bytes.substr(2)), "unsupported key algorithm"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_public_key(base64_encode(text)).error(), prefix + error);
  }
  // Here the outer base64 fails, before there are any lines to look at.
  EXPECT_EQ(decode_public_key("not base64").error(), "invalid public key: not valid base64");
}

TEST(MinisignParse, RejectsMalformedSignatures) {
  const std::string sig = read_fixture("package.bin.minisig");
  const auto lines = lines_of(sig);
  const std::string bytes = base64_decode(lines.at(1)).value();
  const std::string prefix = "invalid signature: ";
  const std::string four_lines =
      "expected four lines: untrusted comment, signature, trusted comment and global signature";
  // An empty error marks a text that must parse: blank lines after the fourth are accepted, but a
  // fifth line with content is not. The 74 bytes are two of algorithm, eight of key id and 64 of
  // signature; the global signature is 64 bytes with nothing in front. Both comment prefixes are
  // matched exactly, including case and the space after the colon.
  const std::pair<std::string, std::string> cases[] = {
      {"", four_lines},
      {joined({lines[0], lines[1], lines[2]}), four_lines},
      {sig + "\n\n", ""},
      {sig + "x", four_lines},
      {with_line(sig, 0, "untrusted comment:x"),
       "the first line must begin with \"untrusted comment: \""},
      {with_line(sig, 2, "Trusted comment: x"),
       "the third line must begin with \"trusted comment: \""},
      {with_line(sig, 1, "RUQ?"), "the signature line is not valid base64"},
      {with_line(sig, 1, base64_encode(bytes.substr(0, 73))),
       "the signature must be 74 bytes, not 73"},
      {with_line(sig, 1, base64_encode("Xd" + bytes.substr(2))), "unsupported signature algorithm"},
      {with_line(sig, 3, lines[3].substr(1)), "the global signature line is not valid base64"},
      {with_line(sig, 3, base64_encode(std::string(65, 'g'))),
       "the global signature must be 64 bytes, not 65"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = decode_signature(base64_encode(text));
    if (error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), prefix + error);
    }
  }
}

// Space, CR, LF and tab are skipped anywhere, but a vertical tab is not. Padding is required and
// must be exact, and the URL alphabet's "_" and "-" are refused. Empty text decodes to an empty
// string, which is a success and differs from nullopt.
TEST(MinisignBase64, DecodesStandardPaddedText) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {" YW\r\nJj\t", "abc"},
      {"AP/+", std::string("\x00\xff\xfe", 3)},
      {"YQ", std::nullopt},
      {"YQ=", std::nullopt},
      {"YWJj=", std::nullopt},
      {"AP_-", std::nullopt},
      {"YWJj!", std::nullopt},
      {"YW\vJj", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_decode(text), bytes);
    // Encoding adds no whitespace, so only texts without any can be expected to come back
    // unchanged.
    if (bytes && text.find_first_of(" \r\n\t") == std::string::npos) {
      EXPECT_EQ(base64_encode(*bytes), text);
    }
  }
}

TEST(MinisignTrustedComment, FindsVersionField) {
  // Fields are separated by tabs or spaces, and the first one that begins with "version:" wins.
  // The name is case-sensitive and must start the field, so "myversion:" and "file:version:" do
  // not count. The value is returned as written, with its "v", and an empty value is told apart
  // from a missing field.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"timestamp:1700000000\tfile:sonalto\tversion:2.0.7", "2.0.7"},
      {"version:v2.0.7 file:sonalto", "v2.0.7"},
      {"file:a  version:1.0.0\tversion:9.9.9", "1.0.0"},
      {"version:", ""},
      {"timestamp:1700000000\tfile:sonalto\thashed", std::nullopt},
      {"myversion:2.0.7 file:version:2.0.7", std::nullopt},
      {"Version:2.0.7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, version] : cases) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(trusted_comment_version(comment), version);
  }
}

// A valid signature proves who signed a package, not which release it is, so the signed comment
// must name the same version as the manifest.
TEST(MinisignTrustedComment, GuardsAgainstRollback) {
  const Version release = parse_version("2.0.7").value();
  const std::pair<std::string, std::expected<void, std::string>> cases[] = {
      {"timestamp:1\tversion:2.0.7", {}},
      {"version:v2.0.7", {}},
      // minisign's default comment, or any other without the field, could come with any
      // older package.
      {"timestamp:1700000000\tfile:sonalto\thashed",
       std::unexpected("the signed package names no version in its trusted comment")},
      {"", std::unexpected("the signed package names no version in its trusted comment")},
      {"myversion:2.0.7",
       std::unexpected("the signed package names no version in its trusted comment")},
      {"version:2.0.6",
       std::unexpected(
           "the signed package is for version 2.0.6, but the release is version 2.0.7")},
      {"version:2.0.7+b",
       std::unexpected(
           "the signed package is for version 2.0.7+b, but the release is version 2.0.7")},
      {"version:",
       std::unexpected("the signed package is for version , which is not a semantic version")},
      {"version:2.0.7\"\x01",
       std::unexpected(
           "the signed package is for version 2.0.7\\\"\\u0001, which is not a semantic version")},
  };
  for (const auto& [comment, expected] : cases) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(check_signed_version(comment, release), expected);
  }
}

}  // namespace
}  // namespace sonalto::updater
