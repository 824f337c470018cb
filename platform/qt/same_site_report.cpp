#include "platform/qt/same_site_report.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace sonalto::platform::qt {
namespace {

// More than a page keeps; a report past it is cut there.
constexpr std::size_t k_most_cookies = 512;
constexpr std::size_t k_longest_text = 4096;

std::optional<std::string> text_at(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (text.empty() || text.size() > k_longest_text) return std::nullopt;
  return text;
}

std::optional<SameSite> same_site_named(const std::string& name) {
  if (name == "strict") return SameSite::strict;
  if (name == "lax") return SameSite::lax;
  if (name == "none") return SameSite::none;
  return std::nullopt;
}

}  // namespace

std::vector<SameSiteNote> read_same_site_report(std::string_view json) {
  std::vector<SameSiteNote> notes;
  auto report = nlohmann::json::parse(json, nullptr, false);
  if (!report.is_object()) return notes;
  auto host = text_at(report, "host");
  auto cookies = report.find("cookies");
  if (!host || cookies == report.end() || !cookies->is_array()) return notes;
  for (const auto& entry : *cookies) {
    if (notes.size() == k_most_cookies) break;
    if (!entry.is_object()) continue;
    auto name = text_at(entry, "name");
    auto path = text_at(entry, "path");
    auto rule = text_at(entry, "sameSite");
    auto same_site = rule ? same_site_named(*rule) : std::nullopt;
    if (!name || !path || path->front() != '/' || !same_site) continue;
    std::string domain = *host;
    if (auto found = entry.find("domain"); found != entry.end() && !found->is_null()) {
      auto named = text_at(entry, "domain");
      if (!named) continue;
      domain = named->front() == '.' ? *named : "." + *named;
    }
    notes.push_back({*name, std::move(domain), *path, *same_site});
  }
  return notes;
}

}  // namespace sonalto::platform::qt
