// Where the Widevine module that plays protected music is: Chromium's engine loads one that a
// browser of the user's (Chrome, Chromium, Firefox) already fetched, when it is told where.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonalto::platform {

// The variable with which a user names a module of their own: the library or its folder.
inline constexpr std::string_view k_widevine_variable = "SONALTO_WIDEVINE_PATH";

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

// The module named, when it is there; else the newest version any browser keeps.
std::optional<WidevineModule> find_widevine(const WidevinePlaces& places);

// One diagnostic line: what was found and where, or where it was looked for.
std::string describe_widevine(const std::optional<WidevineModule>& found,
                              const WidevinePlaces& places);

}  // namespace sonalto::platform
