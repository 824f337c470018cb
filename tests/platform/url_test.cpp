/*
 * Drives the URL code through tables of inputs and expected results: parsing and serialising,
 * changing the host, and turning a file path into a file URI. Parsed URLs are compared as text and
 * by part, then serialised and parsed again to show that nothing shifts on the way. The host test
 * starts from parsed URLs and covers changes that must be refused as well as those that work.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

namespace sonalto::url {
namespace {

struct ParseCase {
  std::string_view input;
  std::string_view serialized;  // empty: must not parse
  std::string_view host;
  std::string_view path;
};

TEST(Url, ParsesAndSerialisesLikeABrowser) {
  const ParseCase cases[] = {
      {"https://music.orchard.com", "https://music.orchard.com/", "music.orchard.com", "/"},
      {"HTTPS://Music.Orchard.COM:443/a/b?x=1#top", "https://music.orchard.com/a/b?x=1#top",
       "music.orchard.com", "/a/b"},
      {"https://host:8443/", "https://host:8443/", "host", "/"},
      {"https://host/a/./b/../c", "https://host/a/c", "host", "/a/c"},
      {"https://host/a/%2e%2E/b", "https://host/b", "host", "/b"},
      {"https://host\\x\\y", "https://host/x/y", "host", "/x/y"},
      {"  https://host/a b\t", "https://host/a%20b", "host", "/a%20b"},
      {"https://host/caf\xc3\xa9", "https://host/caf%C3%A9", "host", "/caf%C3%A9"},
      {"https://user:pw@host/", "https://user:pw@host/", "host", "/"},
      {"https://[::1]:8080/x", "https://[::1]:8080/x", "[::1]", "/x"},
      {"about:blank#blocked", "about:blank#blocked", "", "blank"},
      {"mailto:someone@example.com", "mailto:someone@example.com", "", "someone@example.com"},
      {"sonalto://app/index.html", "sonalto://app/index.html", "app", "/index.html"},
      {"file:///tmp/x", "file:///tmp/x", "", "/tmp/x"},
      {"file://server/share", "file://server/share", "server", "/share"},
      // Non-special: exactly "//" opens the authority, and the host may be empty.
      {"hwss:///a/b?q#f", "hwss:///a/b?q#f", "", "/a/b"},
      {"foo://", "foo://", "", ""},
      {"foo:////x", "foo:////x", "", "//x"},
      {"foo://Host/P", "foo://Host/P", "Host", "/P"},
      // Without a host, a path opening with an empty segment keeps "/." before it.
      {"foo:/.//x", "foo:/.//x", "", "//x"},
      {"foo:/..//x/", "foo:/.//x/", "", "//x/"},
      {"foo:/a/..//x", "foo:/.//x", "", "//x"},
      {"foo:/a//x", "foo:/a//x", "", "/a//x"},
      {"foo://h/.//x", "foo://h//x", "h", "//x"},
      {"foo://user@/x", "", "", ""},
      {"foo://@/x", "", "", ""},
      {"foo://:80/x", "", "", ""},
      {"not a url", "", "", ""},
      {"/relative/path", "", "", ""},
      {"https://", "", "", ""},
      {"https://bad host/", "", "", ""},
      {"https://host:99999/", "", "", ""},
      {"https://host:12ab/", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto parsed = parse(c.input);
    // An empty text can stand for a refusal because a URL that parses has at least its scheme to
    // write.
    if (c.serialized.empty()) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->serialize(), c.serialized);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->path, c.path);
    auto again = parse(parsed->serialize());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *parsed);
  }
}

TEST(Url, ReplacingTheHostKeepsEverythingElse) {
  auto home = parse("https://www.orchardcloud.com:8443/photos/?a=1#x");
  ASSERT_TRUE(home);
  // The new host is lower-cased like a parsed one; port, path, query and fragment stay as they
  // were.
  auto moved = with_host(*home, "WWW.orchardcloud.com.cn");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->serialize(), "https://www.orchardcloud.com.cn:8443/photos/?a=1#x");

  // An https URL must have a host, and a slash would end the host early, so both are refused.
  EXPECT_FALSE(with_host(*home, "").has_value());
  EXPECT_FALSE(with_host(*home, "a/b").has_value());
  auto opaque = parse("mailto:x@y");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(with_host(*opaque, "host").has_value());

  // A non-special URL may lose its host, but not while it keeps credentials or a port.
  auto custom = parse("foo://h/x");
  ASSERT_TRUE(custom);
  auto hostless = with_host(*custom, "");
  ASSERT_TRUE(hostless);
  EXPECT_EQ(hostless->serialize(), "foo:///x");
  for (std::string_view text : {"foo://u@h/x", "foo://h:8/x"}) {
    auto kept = parse(text);
    ASSERT_TRUE(kept) << text;
    EXPECT_FALSE(with_host(*kept, "").has_value()) << text;
  }
}

TEST(FileUri, EncodesEveryByteAPathMayHold) {
  // Bytes are escaped one by one, not as characters: é is C3 A9 and gives %C3%A9. The characters
  // #, ? and % must be escaped, or the rest of the name would read as a fragment, a query or an
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/Downloads/report.pdf", "file:///home/ann/Downloads/report.pdf"},
      {"/home/ann/Downloads/report (1).pdf", "file:///home/ann/Downloads/report%20%281%29.pdf"},
      {"/tmp/a#b?c%d", "file:///tmp/a%23b%3Fc%25d"},
      {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
      {"/tmp/\xFF", "file:///tmp/%FF"},  // not UTF-8: still one address
  };
  for (const auto& [path, uri] : cases) {
    EXPECT_EQ(file_uri(path), uri) << path;
  }
}

}  // namespace
}  // namespace sonalto::url
