// Where the Widevine module that plays protected music is: Chromium's engine loads one that a
// browser of the user's (Chrome, Chromium, Firefox) already fetched, when it is told where. The
// engine loads only modules built for the interfaces its Chromium knows, and a file of that name
// may be anything: each candidate's manifest.json and exported entry points are checked first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::platform {

// The variable with which a user names a module of their own: the library or its folder.
inline constexpr std::string_view k_widevine_variable = "SONALTO_WIDEVINE_PATH";

// The module interfaces an engine's Chromium has enabled: "x-cdm-interface-versions" and
// "x-cdm-module-versions" in a module's manifest.
struct CdmSupport {
  std::vector<int> interfaces;
  std::vector<int> modules;
};

// The major of a Chromium version, "102.0.5005.177": 102.
std::optional<int> chromium_major(std::string_view version);

// The Chromium that a QtWebEngine release is built on, "6.4.2": 102; for an engine that does not
// name its own.
std::optional<int> chromium_of_qtwebengine(std::string_view version);

// What that Chromium loads, as its media/cdm/supported_cdm_versions.h enables by default.
CdmSupport cdm_support(int chromium_major);

struct WidevineModule {
  std::filesystem::path library;  // libwidevinecdm.so
  std::string version;            // "4.10.2830.0"; empty where nothing says
  std::string source;  // "Chrome", "Chromium", "Firefox", "named by SONALTO_WIDEVINE_PATH"
};

struct WidevinePlaces {
  std::filesystem::path home;
  std::optional<std::string> named;  // SONALTO_WIDEVINE_PATH
  std::filesystem::path root = "/";  // where /opt lives
};

struct WidevineChoice {
  std::optional<WidevineModule> module;
  std::vector<std::string> skipped;  // why each module it passed over cannot be used
};

// The module named, when the engine can load it; else the newest one it can load of those any
// browser keeps.
WidevineChoice choose_widevine(const WidevinePlaces& places, const CdmSupport& support);

// One diagnostic line: what was taken and where, or where it was looked for; and what was passed
// over, and why.
std::string describe_widevine(const WidevineChoice& choice, const WidevinePlaces& places);

// The folders searched, as a user would write them.
std::string widevine_folders();

}  // namespace sonalto::platform
