// ASCII text rules shared by hosts, cookie domains and switches: no locale, no Unicode mapping.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::text {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);

std::string_view without_leading_dots(std::string_view text);

// A host or cookie domain as it compares: without leading dots, letters in lower case.
std::string comparable_host(std::string_view text);

// Whether `host` is `domain` or a name below it ("a.b.example.com" below "example.com", not
// "badexample.com"). Both as comparable_host gives them.
bool host_at_or_below(std::string_view host, std::string_view domain);

}  // namespace sonalto::text
