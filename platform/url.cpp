/*
 * Splits an absolute URL into parts, normalising them as they are cut out, and joins them again as
 * text. parse() works on a cleaned copy: the scheme comes off the front, fragment and query off
 * the tail, then authority and path are taken from what remains. Whether the scheme is in the
 * special table steers slashes, host rules, default ports and the empty path. with_host() puts a
 * new host through the same parse_host() as parse(). serialize() encodes nothing, so the parts of
 * a Url must already be encoded.
 */
#include "platform/url.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/text.h"

namespace sonalto::url {
namespace {

// -1 marks a special scheme without a default port.
constexpr std::array<std::pair<std::string_view, int>, 6> k_special_schemes = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// `special` is set on both outcomes, because a missing port alone does not mean an ordinary
// scheme: "file" gives nullopt with `special` true.
std::optional<int> default_port(std::string_view scheme, bool& special) {
  for (const auto& [name, port] : k_special_schemes) {
    if (name == scheme) {
      special = true;
      if (port < 0) return std::nullopt;
      return port;
    }
  }
  special = false;
  return std::nullopt;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
using text::ascii_lower;

void append_encoded(std::string& out, unsigned char c) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(k_hex[c >> 4]);
  out.push_back(k_hex[c & 15]);
}

// Percent-encodes C0 controls, non-ASCII bytes and `extra`.
std::string encode(std::string_view text, std::string_view extra) {
  // "%" is in none of the sets below, so existing escapes pass through unchanged: "a b%20" becomes
  // "a%20b%20".
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || extra.find(ch) != std::string_view::npos) {
      append_encoded(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

constexpr std::string_view k_path_set = " \"#<>?`{}";
constexpr std::string_view k_query_set = " \"#<>";
constexpr std::string_view k_fragment_set = " \"<>`";
constexpr std::string_view k_userinfo_set = " \"#<>?`{}/:;=@[\\]^|";

bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return false;
  std::string folded;
  for (char c : segment)
    folded.push_back(ascii_lower(c));
  return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Splits a hierarchical path into segments and resolves "." and "..".
std::string normalize_path(std::string_view raw, bool special) {
  std::vector<std::string> segments;
  std::string_view rest = raw;
  // The leading slash goes because each segment is written back with its own; otherwise "/a" would
  // begin with an empty segment.
  if (!rest.empty() && (rest.front() == '/' || (special && rest.front() == '\\'))) {
    rest.remove_prefix(1);
  }
  while (true) {
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && !(special && rest[end] == '\\'))
      ++end;
    std::string_view segment = rest.substr(0, end);
    bool last = end >= rest.size();
    // For "/a/b/../c" the ".." pops "b" and the result is "/a/c"; at the root there is nothing to
    // pop. A dot segment at the end leaves an empty one, so "/a/.." gives "/" and "/a/." gives
    // "/a/".
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, k_path_set));
    }
    if (last) break;
    rest.remove_prefix(end + 1);
  }
  std::string path;
  for (const auto& segment : segments) {
    path.push_back('/');
    path += segment;
  }
  return path.empty() ? "/" : path;
}

// An empty host fails only when `special` is true. Callers pass false for "file", whose host may
// be empty, and that also leaves the letters of a file host in their own case.
std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (input.empty()) {
    if (special) return std::unexpected(std::string("empty host"));
    return std::string();
  }
  if (input.front() == '[') {
    if (input.back() != ']') return std::unexpected(std::string("invalid IPv6 address"));
    for (char c : input.substr(1, input.size() - 2)) {
      if (!(is_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' ||
            c == '.')) {
        return std::unexpected(std::string("invalid IPv6 address"));
      }
    }
    // The brackets stay in the stored host, so serialize() needs no IPv6 case of its own.
    std::string host;
    for (char c : input)
      host.push_back(ascii_lower(c));
    return host;
  }
  constexpr std::string_view k_forbidden = " #%/:<>?@[\\]^|";
  std::string host;
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    // "%" is refused too, so an escaped host fails instead of being decoded.
    if (byte <= 0x20 || byte >= 0x7f || k_forbidden.find(c) != std::string_view::npos) {
      return std::unexpected(std::string("invalid host"));
    }
    host.push_back(special ? ascii_lower(c) : c);
  }
  return host;
}

}  // namespace

bool Url::is_special() const {
  bool special = false;
  default_port(scheme, special);
  return special;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    // A password without a user name still needs the "@", giving ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Without "/." the empty first segment would read back as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, std::string> parse(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
    text.remove_suffix(1);
  // The views below point into this copy, so it has to live until the parts are encoded into
  // `url`.
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }

  Url url;
  std::size_t colon = 0;
  if (input.empty() || !is_alpha(input[0])) {
    return std::unexpected(std::string("relative URL without a base"));
  }
  while (colon < input.size() &&
         (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
          input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  // Text like "a/b:c" stops at the slash and is refused here as relative.
  if (colon >= input.size() || input[colon] != ':') {
    return std::unexpected(std::string("relative URL without a base"));
  }
  for (std::size_t i = 0; i < colon; ++i)
    url.scheme.push_back(ascii_lower(input[i]));
  std::string_view rest = std::string_view(input).substr(colon + 1);

  bool special = false;
  std::optional<int> scheme_port = default_port(url.scheme, special);

  // The fragment is cut before the query because a "?" after "#" belongs to the fragment:
  // "x:a#b?c" has no query.
  auto fragment_at = rest.find('#');
  if (fragment_at != std::string_view::npos) {
    url.fragment = encode(rest.substr(fragment_at + 1), k_fragment_set);
    rest = rest.substr(0, fragment_at);
  }
  auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    url.query = encode(rest.substr(query_at + 1), special ? " \"#<>'" : k_query_set);
    rest = rest.substr(0, query_at);
  }

  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool authority = special || (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/');
  if (!authority) {
    // An opaque path (mailto:, about:blank) or a path without a host.
    url.path = rest.starts_with("/") ? normalize_path(rest, false) : encode(rest, "");
    return url;
  }

  url.has_authority = true;
  if (url.scheme == "file") {
    // "file:///path" has an empty host; only the two slashes before a host go.
    for (int slash = 0; slash < 2 && !rest.empty() && is_slash(rest.front()); ++slash) {
      rest.remove_prefix(1);
    }
  } else if (special) {
    while (!rest.empty() && is_slash(rest.front()))
      rest.remove_prefix(1);
  } else {
    // Only "//" opens the authority; a third slash starts the path after an empty host.
    rest.remove_prefix(2);
  }
  std::size_t authority_end = 0;
  while (authority_end < rest.size() && !is_slash(rest[authority_end]))
    ++authority_end;
  std::string_view authority_text = rest.substr(0, authority_end);
  std::string_view path_text = rest.substr(authority_end);

  // The last "@" ends the credentials, so an earlier one becomes "%40" in them.
  auto at = authority_text.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority_text.substr(0, at);
    auto split = userinfo.find(':');
    // Without a colon `split` is npos and the whole text is the user name.
    url.username = encode(userinfo.substr(0, split), k_userinfo_set);
    if (split != std::string_view::npos) {
      url.password = encode(userinfo.substr(split + 1), k_userinfo_set);
    }
    authority_text = authority_text.substr(at + 1);
  }

  std::string_view host_text = authority_text;
  std::string_view port_text;
  bool bracketed = host_text.starts_with("[");
  // Colons inside an IPv6 host do not start a port. "[::1]:80" is split at "]:", where the offset
  // of 1 keeps "]" in the host and leaves "80" as the port.
  auto port_colon = bracketed ? host_text.find("]:") : host_text.rfind(':');
  if (port_colon != std::string_view::npos) {
    std::size_t offset = bracketed ? 1 : 0;
    port_text = host_text.substr(port_colon + offset + 1);
    host_text = host_text.substr(0, port_colon + offset);
  }
  if (host_text.empty() && (at != std::string_view::npos || port_colon != std::string_view::npos)) {
    return std::unexpected(std::string("credentials or port without a host"));
  }
  auto host = parse_host(host_text, special && url.scheme != "file");
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  if (!port_text.empty()) {
    unsigned long port = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return std::unexpected(std::string("invalid port"));
      port = port * 10 + static_cast<unsigned long>(c - '0');
      // Checking after each digit stops long before `port` could overflow.
      if (port > 65535) return std::unexpected(std::string("invalid port"));
    }
    if (!scheme_port || static_cast<int>(port) != *scheme_port) {
      url.port = static_cast<std::uint16_t>(port);
    }
  }
  url.path = (path_text.empty() && !special) ? "" : normalize_path(path_text, special);
  return url;
}

std::expected<Url, std::string> with_host(const Url& url, std::string_view host) {
  if (!url.has_authority) return std::unexpected(std::string("URL cannot have a host"));
  auto parsed = parse_host(host, url.is_special() && url.scheme != "file");
  if (!parsed) return std::unexpected(parsed.error());
  // An empty host parses for "file" and ordinary schemes, but credentials or a port need a host to
  // belong to.
  if (parsed->empty() && (!url.username.empty() || !url.password.empty() || url.port)) {
    return std::unexpected(std::string("credentials or port without a host"));
  }
  Url replaced = url;
  replaced.host = std::move(*parsed);
  return replaced;
}

// Unlike encode(), this escapes "%" itself unless `also_plain` holds it, so text that is already
// encoded gets encoded twice: "%20" becomes "%2520".
std::string percent_encode(std::string_view text, std::string_view also_plain) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' ||
                 also_plain.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    }
  }
  return out;
}

std::string file_uri(const std::filesystem::path& absolute) {
  return "file://" + percent_encode(absolute.native(), "/");
}

}  // namespace sonalto::url
