/*
 * Finds a copy of the library on disk and words the outcome as a log line. A place named by the
 * user wins outright if it holds the library; otherwise the browsers' folders are searched, the
 * candidates gathered in one list and the one with the highest version returned. A folder that
 * does not exist adds nothing to the list.
 */
#include "platform/widevine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/files.h"

namespace sonalto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_library = "libwidevinecdm.so";

#if defined(__aarch64__)
constexpr std::string_view k_platform_folder = "_platform_specific/linux_arm64";
#else
constexpr std::string_view k_platform_folder = "_platform_specific/linux_x64";
#endif

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// "4.10.2830.0" as numbers, so that 4.10 comes after 4.9; anything else sorts first.
std::vector<long> version_order(std::string_view version) {
  // "4.10" gives {4, 10} and "4.9" gives {4, 9}, which compare number by number. One part that is
  // not wholly a number empties the result, and an empty vector is less than one with parts.
  std::vector<long> parts;
  while (!version.empty()) {
    auto dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    long number = -1;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (error != std::errc() || end != part.data() + part.size()) return {};
    parts.push_back(number);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

// What a Chrome-style module folder says of its version.
std::string manifest_version(const fs::path& folder) {
  auto text = files::read_file(folder / "manifest.json");
  if (!text) return {};
  // With exceptions off, broken text gives a discarded value, which is not an object and so ends
  // as an empty version.
  auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string()) {
    return {};
  }
  return manifest["version"].get<std::string>();
}

// A Chrome-style module folder: the library under its platform folder, or beside the manifest.
std::optional<fs::path> library_in(const fs::path& folder) {
  for (const fs::path& candidate : {folder / k_platform_folder / k_library, folder / k_library}) {
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Each version folder under `parent` that holds the library.
void add_versions(std::vector<WidevineModule>& found, const fs::path& parent,
                  const std::string& source, bool chrome_layout) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    if (!entry.is_directory(error)) continue;
    std::string version = entry.path().filename().string();
    // The folder's name is its version here, so a folder with another kind of name is skipped.
    if (version_order(version).empty()) continue;
    // Without the Chrome layout the library lies directly in the version folder; that path is only
    // built here and tested below.
    auto library =
        chrome_layout ? library_in(entry.path()) : std::optional(entry.path() / k_library);
    if (library && is_file(*library)) found.push_back({*library, version, source});
  }
}

}  // namespace

std::optional<WidevineModule> find_widevine(const WidevinePlaces& places) {
  if (places.named && !places.named->empty()) {
    fs::path named(*places.named);
    // The name may be the library itself or a module folder; if it is neither, the search goes on
    // below.
    auto library = is_file(named) ? std::optional(named) : library_in(named);
    if (library) {
      return WidevineModule{*library,
                            manifest_version(is_file(named) ? named.parent_path() : named),
                            "named by " + std::string(k_widevine_variable)};
    }
  }
  std::vector<WidevineModule> found;
  add_versions(found, places.home / ".config/google-chrome/WidevineCdm", "Chrome", true);
  add_versions(found, places.home / ".config/chromium/WidevineCdm", "Chromium", true);
  std::error_code error;
  for (const auto& profile : fs::directory_iterator(places.home / ".mozilla/firefox", error)) {
    add_versions(found, profile.path() / "gmp-widevinecdm", "Firefox", false);
  }
  fs::path bundled = places.root / "opt/google/chrome/WidevineCdm";
  // This folder has no version level, so the version comes from its manifest. Without one the
  // module ranks lowest but is still chosen when it is the only one.
  if (auto library = library_in(bundled)) {
    found.push_back({*library, manifest_version(bundled), "Chrome"});
  }
  // Of equal versions the first found wins, so the order of the searches above matters.
  auto newest = std::ranges::max_element(
      found, {}, [](const WidevineModule& module) { return version_order(module.version); });
  if (newest == found.end()) return std::nullopt;
  return *newest;
}

std::string describe_widevine(const std::optional<WidevineModule>& found,
                              const WidevinePlaces& places) {
  if (found) {
    return "[media] Widevine " + (found->version.empty() ? std::string("module") : found->version) +
           " from " + found->source + ": " + found->library.string();
  }
  std::string line = "[media] no Widevine module";
  // An empty name counts as unset, as in find_widevine(), so the line mentions a named place only
  // where one was tried.
  if (places.named && !places.named->empty()) {
    line += " at " + *places.named + " (" + std::string(k_widevine_variable) + ") nor";
  }
  return line +
         " in Chrome's, Chromium's or Firefox's folders: protected music plays only where the "
         "service offers ClearKey";
}

}  // namespace sonalto::platform
