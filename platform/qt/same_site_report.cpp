#include "platform/qt/same_site_report.h"

#include <optional>

#include "platform/json.h"

namespace sonalto::platform::qt {
namespace {

// More than a page keeps; a report past it is cut there.
constexpr std::size_t k_most_cookies = 512;
constexpr std::size_t k_longest_text = 4096;

// The member `key` when it is text of a cookie's length.
const std::string* text_at(const json::Value& object, std::string_view key) {
  const std::string* text = json::find_string(object, key);
  if (!text || text->empty() || text->size() > k_longest_text) return nullptr;
  return text;
}

std::optional<SameSite> same_site_named(const std::string& name) {
  if (name == "strict") return SameSite::strict;
  if (name == "lax") return SameSite::lax;
  if (name == "none") return SameSite::none;
  return std::nullopt;
}

}  // namespace

std::vector<SameSiteNote> read_same_site_report(std::string_view text) {
  std::vector<SameSiteNote> notes;
  json::ParseOptions options;
  options.max_depth = 3;
  // JSON.stringify never writes a key twice; the last one wins if it were forged.
  options.on_duplicate = [](const json::DuplicateKey&) { return std::nullopt; };
  auto report = json::parse(text, options);
  if (!report) return notes;
  const std::string* host = text_at(*report, "host");
  const json::Value* cookies = json::find(*report, "cookies");
  if (!host || !cookies || !cookies->is_array()) return notes;
  for (const auto& entry : *cookies) {
    if (notes.size() == k_most_cookies) break;
    const std::string* name = text_at(entry, "name");
    const std::string* path = text_at(entry, "path");
    const std::string* rule = text_at(entry, "sameSite");
    auto same_site = rule ? same_site_named(*rule) : std::nullopt;
    if (!name || !path || path->front() != '/' || !same_site) continue;
    std::string domain = *host;
    if (const json::Value* given = json::find(entry, "domain"); given && !given->is_null()) {
      const std::string* named = text_at(entry, "domain");
      if (!named) continue;
      domain = named->front() == '.' ? *named : "." + *named;
    }
    notes.push_back({*name, std::move(domain), *path, *same_site});
  }
  return notes;
}

}  // namespace sonalto::platform::qt
