// A URL parser after the WHATWG URL Standard, for what Sonalto does with addresses: parse,
// read and replace the host, read and replace the path. Hosts are ASCII (no IDNA mapping).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonalto::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;  // lower case for http(s); empty when the URL has none or an empty one
  std::optional<std::uint16_t> port;
  bool has_authority = false;  // "//" after the scheme: the host is there, though maybe empty
  std::string path;            // percent-encoded, as serialised
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool has_host() const { return !host.empty(); }
  bool is_special() const;
  std::string serialize() const;
  bool operator==(const Url&) const = default;
};

std::expected<Url, std::string> parse(std::string_view text);

// The URL with its host replaced; fails where the new host is not valid for the URL.
std::expected<Url, std::string> with_host(const Url& url, std::string_view host);

// Every byte but the unreserved ones (letters, digits, "-._~") and those in `also_plain`
// percent-encoded.
std::string percent_encode(std::string_view text, std::string_view also_plain = {});

// "file://" and the absolute path, percent-encoded but for its "/".
std::string file_uri(const std::filesystem::path& absolute);

}  // namespace sonalto::url
