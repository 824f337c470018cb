/*
 * Finds a Widevine module on disk that the engine can load, and words the outcome as one "[media]
 * " line. The engine's Chromium version gives the interface and module numbers it supports; the
 * search gathers candidates from a path the user named and from browser folders, and checks each
 * against those numbers and against the library's own exports. The first that passes is chosen,
 * and the reasons for those turned down before it travel along in the choice, so that the line can
 * tell them. Modules are judged by reading files, without running their code.
 */
#include "platform/widevine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/elf_symbols.h"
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

// The entry points every module exports beside InitializeCdmModule_<module version>.
constexpr std::string_view k_entry_points[] = {"CreateCdmInstance", "GetCdmVersion"};

// Chromium's enabled interfaces by the first release that had them, from its
// media/cdm/supported_cdm_versions.h: interface 11 stays experimental (off) through 122.
struct CdmRow {
  int chromium;
  // Compared with the manifest's "x-cdm-interface-versions"; the module numbers below are compared
  // with "x-cdm-module-versions" and also form the suffix of the InitializeCdmModule_ export.
  std::vector<int> interfaces;
  std::vector<int> modules;
};
// Keep the rows in ascending order of Chromium and never empty: cdm_support() starts from the
// first and takes the last one that fits.
const std::vector<CdmRow>& cdm_rows() {
  static const std::vector<CdmRow> rows = {
      {102, {10}, {4}},  // QtWebEngine 6.4 (Debian 12)
      {122, {10}, {4}},  // QtWebEngine 6.8 (Debian 13)
  };
  return rows;
}

bool is_file(const fs::path& path) {
  // The error_code overload makes a missing or unreadable path a plain false instead of an
  // exception.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: "10" gives 10, while "10a" and an empty text give
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "4.10.2830.0" as numbers, so that 4.10 comes after 4.9; anything else sorts first.
std::vector<long> version_order(std::string_view version) {
  std::vector<long> parts;
  while (!version.empty()) {
    auto dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    long value = -1;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // One part that is no number voids the whole version. add_versions() relies on the empty
    // result to pass over folders that are not named after a version.
    if (error != std::errc() || end != part.data() + part.size()) return {};
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

std::string joined(const std::vector<int>& values) {
  std::string text;
  for (int value : values)
    text += (text.empty() ? "" : ", ") + std::to_string(value);
  return text;
}

// What a module's manifest.json says; a list the manifest leaves out, or words unreadably, is
// not checked, as the engine itself does not read the manifest of a module it is handed.
struct Manifest {
  std::string version;
  std::optional<std::vector<int>> interfaces;
  std::optional<std::vector<int>> modules;
};

// "10" or "10,11", as Chromium writes them.
std::optional<std::vector<int>> version_list(const nlohmann::json& manifest, const char* key) {
  auto item = manifest.find(key);
  if (item == manifest.end() || !item->is_string()) return std::nullopt;
  std::vector<int> values;
  std::string_view text = item->get_ref<const std::string&>();
  while (!text.empty()) {
    auto comma = text.find(',');
    auto value = number(text.substr(0, comma));
    // One unreadable entry drops the whole list, so "10,x" leaves the interface or module
    // unchecked instead of checked against 10 alone.
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (values.empty()) return std::nullopt;
  return values;
}

Manifest read_manifest(const fs::path& folder) {
  Manifest result;
  auto text = files::read_file(folder / "manifest.json");
  if (!text) return result;
  // With exceptions turned off, broken JSON comes back as a discarded value, which the is_object()
  // test below turns away along with arrays and plain values.
  auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (!manifest.is_object()) return result;
  if (auto version = manifest.find("version"); version != manifest.end() && version->is_string())
    result.version = version->get<std::string>();
  result.interfaces = version_list(manifest, "x-cdm-interface-versions");
  result.modules = version_list(manifest, "x-cdm-module-versions");
  return result;
}

struct Candidate {
  // Its version is the folder's name for modules found in version folders, and the manifest's for
  // a named or bundled one, where it may be empty.
  WidevineModule module;
  Manifest manifest;
};

std::string label(const WidevineModule& module) {
  return "Widevine " + (module.version.empty() ? std::string("module") : module.version) +
         " from " + module.source;
}

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
  return std::ranges::find(values, value) != values.end();
}

// One number in common is enough: a module stating 10 and 11 suits an engine that supports only
// 10.
bool shares(const std::vector<int>& wanted, const std::vector<int>& offered) {
  return std::ranges::any_of(wanted, [&](int v) { return contains(offered, v); });
}

// Why the engine cannot use the module whose manifest says this; nullopt when it can.
std::optional<std::string> version_mismatch(const Candidate& candidate, const CdmSupport& support) {
  const auto& stated = candidate.manifest.interfaces;
  if (stated && !shares(*stated, support.interfaces)) {
    // Against a supported 10, a stated 11 needs a newer engine and a stated 9 an older one; 9 and
    // 11 together are neither, so the text just says "needs". min and max need lists that are not
    // empty, which version_list() ensures for the stated one.
    bool newer = std::ranges::min(*stated) > std::ranges::max(support.interfaces);
    bool older = std::ranges::max(*stated) < std::ranges::min(support.interfaces);
    std::string needs = newer ? "needs a newer engine" : older ? "needs an older engine" : "needs";
    return label(candidate.module) + " " + needs + " (interface " + joined(*stated) +
           "); this build supports " + joined(support.interfaces);
  }
  const auto& modules = candidate.manifest.modules;
  if (modules && !shares(*modules, support.modules)) {
    return label(candidate.module) + " is built for module interface " + joined(*modules) +
           "; this build loads " + joined(support.modules);
  }
  return std::nullopt;
}

// Why the file cannot be a module the engine can load: a shared library for this machine that
// exports the module's entry points. Read, never loaded.
std::optional<std::string> not_a_module(const Candidate& candidate, const CdmSupport& support) {
  auto what = [&](const std::string& why) {
    return candidate.module.library.string() + " (" + label(candidate.module) +
           ") is not a Widevine module: " + why;
  };
  auto library = read_shared_library(candidate.module.library);
  if (!library) return what(library.error());
  if (library->machine != own_machine()) return what("it is built for another machine");
  auto exports = [&](std::string_view name) {
    return contains(library->functions, std::string(name));
  };
  // Any one supported module number will do; for module interface 4 the library has to export
  // InitializeCdmModule_4.
  bool initializes = std::ranges::any_of(support.modules, [&](int module) {
    return exports("InitializeCdmModule_" + std::to_string(module));
  });
  if (!initializes) {
    return what("it exports no InitializeCdmModule_" +
                (support.modules.empty() ? std::string() : std::to_string(support.modules[0])));
  }
  for (auto name : k_entry_points) {
    if (!exports(name)) return what("it exports no " + std::string(name));
  }
  return std::nullopt;
}

std::optional<std::string> unusable(const Candidate& candidate, const CdmSupport& support) {
  // The manifest is compared first, so a module of the wrong version is turned down without
  // reading its library, and the reason names the versions.
  if (auto mismatch = version_mismatch(candidate, support)) return mismatch;
  return not_a_module(candidate, support);
}

// A Chrome-style module folder: the library under its platform folder, or beside the manifest.
std::optional<fs::path> library_in(const fs::path& folder) {
  for (const fs::path& candidate : {folder / k_platform_folder / k_library, folder / k_library}) {
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Each version folder under `parent` that holds the library.
void add_versions(std::vector<Candidate>& found, const fs::path& parent, const std::string& source,
                  bool chrome_layout) {
  std::error_code error;
  // A parent folder that does not exist gives an empty iteration, so a browser that is not
  // installed simply adds nothing.
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    if (!entry.is_directory(error)) continue;
    std::string version = entry.path().filename().string();
    if (version_order(version).empty()) continue;
    auto library =
        chrome_layout ? library_in(entry.path()) : std::optional(entry.path() / k_library);
    // In the flat layout the path was only put together, not looked up, so the file's existence is
    // tested here.
    if (library && is_file(*library))
      found.push_back({{*library, version, source}, read_manifest(entry.path())});
  }
}

std::optional<Candidate> named_candidate(const std::string& named) {
  fs::path path(named);
  // The user may name the library itself or the folder that holds it.
  bool file = is_file(path);
  auto library = file ? std::optional(path) : library_in(path);
  if (!library) return std::nullopt;
  // A library named in Chrome's layout has its manifest above its platform folder.
  fs::path folder = file ? path.parent_path() : path;
  // For WidevineCdm/_platform_specific/linux_x64/libwidevinecdm.so the folder starts as linux_x64;
  // two steps up is WidevineCdm, where the manifest lies.
  if (file && folder.parent_path().filename() == "_platform_specific")
    folder = folder.parent_path().parent_path();
  Manifest manifest = read_manifest(folder);
  return Candidate{{*library, manifest.version, "named by " + std::string(k_widevine_variable)},
                   manifest};
}

}  // namespace

std::optional<int> chromium_major(std::string_view version) {
  return number(version.substr(0, version.find('.')));
}

std::optional<int> chromium_of_qtwebengine(std::string_view version) {
  static constexpr std::pair<std::string_view, int> releases[] = {
      {"6.4", 102}, {"6.5", 108}, {"6.6", 112}, {"6.7", 118}, {"6.8", 122}};
  for (const auto& [qt, chromium] : releases) {
    // The added dot keeps "6.4" from matching "6.40.1", while "6.4.2" still gives 102.
    if (version == qt || version.starts_with(std::string(qt) + ".")) return chromium;
  }
  return std::nullopt;
}

CdmSupport cdm_support(int chromium) {
  // The newest row at or below this Chromium; an older one than the table's first is built as
  // the first.
  const auto& rows = cdm_rows();
  const CdmRow* row = &rows.front();
  for (const auto& candidate : rows) {
    // With rows for 102 and 122, Chromium 118 gets the row for 102, 130 the one for 122, and 90
    // stays with the first.
    if (candidate.chromium <= chromium) row = &candidate;
  }
  return {row->interfaces, row->modules};
}

WidevineChoice choose_widevine(const WidevinePlaces& places, const CdmSupport& support) {
  WidevineChoice choice;
  // A usable named module wins whatever its version. An unusable one leaves its reason in skipped,
  // and the search goes on through the browsers' folders.
  if (places.named && !places.named->empty()) {
    if (auto named = named_candidate(*places.named)) {
      auto why = unusable(*named, support);
      if (!why) {
        choice.module = named->module;
        return choice;
      }
      choice.skipped.push_back(*why);
    }
  }
  std::vector<Candidate> found;
  add_versions(found, places.home / ".config/google-chrome/WidevineCdm", "Chrome", true);
  add_versions(found, places.home / ".config/chromium/WidevineCdm", "Chromium", true);
  std::error_code error;
  for (const auto& profile : fs::directory_iterator(places.home / ".mozilla/firefox", error)) {
    add_versions(found, profile.path() / "gmp-widevinecdm", "Firefox", false);
  }
  fs::path bundled = places.root / "opt/google/chrome/WidevineCdm";
  if (auto library = library_in(bundled)) {
    Manifest manifest = read_manifest(bundled);
    found.push_back({{*library, manifest.version, "Chrome"}, manifest});
  }
  // Newest first. Being stable, the sort leaves equal versions in the order they were added, so
  // Chrome's copy in the home folder goes before Chromium's, Firefox's and the bundled one. A
  // version that cannot be read as numbers goes last.
  std::ranges::stable_sort(found, std::ranges::greater{}, [](const Candidate& candidate) {
    return version_order(candidate.module.version);
  });
  for (const auto& candidate : found) {
    auto why = unusable(candidate, support);
    if (!why) {
      choice.module = candidate.module;
      break;
    }
    choice.skipped.push_back(*why);
  }
  return choice;
}

std::string describe_widevine(const WidevineChoice& choice, const WidevinePlaces& places) {
  std::string line;
  if (choice.module) {
    line = "[media] " + label(*choice.module) + ": " + choice.module->library.string();
  } else {
    line = "[media] no Widevine module this engine can load";
    if (places.named && !places.named->empty()) {
      line += " at " + *places.named + " (" + std::string(k_widevine_variable) + ") nor";
    }
    line +=
        " in Chrome's, Chromium's or Firefox's folders: protected music plays only where the "
        "service offers ClearKey";
  }
  // The reasons follow even when a module was chosen, and so explain why a newer or a named one
  // was passed over.
  for (const auto& why : choice.skipped)
    line += ". " + why;
  return line;
}

// Says in words where choose_widevine() looks; a folder added to the search has to be added here
// too.
std::string widevine_folders() {
  return "~/.config/google-chrome/WidevineCdm, /opt/google/chrome/WidevineCdm, "
         "~/.config/chromium/WidevineCdm and ~/.mozilla/firefox/*/gmp-widevinecdm";
}

}  // namespace sonalto::platform
