/*
 * Words the notification and the log line for two failures: an engine without encrypted media, and
 * one that found no Widevine module it can load. The notifications share a title, and the log
 * lines share their wording for an unnamed key system. The functions only build text; showing or
 * logging it is left to the caller.
 */
#include "shell/media/key_systems.h"

#include "platform/widevine.h"

namespace sonalto::shell::media {
namespace {

// No archive carries the Chromium build: it is built from the sources, or taken from the
// project's releases, as the README says.
constexpr std::string_view k_protected_media_package = "sonalto-chromium";
// The literals join into one command, so the space closing the first must stay: without it
// "--build" would run into the folder name.
constexpr std::string_view k_chromium_build_command =
    "cmake -S . -B build-chromium -G Ninja -DSONALTO_ENGINE=chromium && cmake --build "
    "build-chromium";

// An empty name still gives a readable line: "the page asked for a key system".
std::string asked_for(std::string_view key_system) {
  return key_system.empty() ? "a key system" : std::string(key_system);
}

std::string title(std::string_view display_name) {
  return std::string(display_name) + " cannot play protected music";
}

}  // namespace

KeySystemNotice no_key_systems_notice(std::string_view display_name) {
  return {title(display_name),
          "This copy is built on WebKitGTK, which has no encrypted media. Music the service "
          "protects plays in the Chromium build: build it from Sonalto's sources with `" +
              std::string(k_chromium_build_command) + "`, or install the " +
              std::string(k_protected_media_package) +
              " package file from Sonalto's releases (no distribution's archive has it)."};
}

std::string no_key_systems_log_line(std::string_view key_system) {
  return "[media] the page asked for " + asked_for(key_system) +
         ": this engine has no encrypted media; protected music needs the Chromium build";
}

KeySystemNotice no_module_notice(std::string_view display_name) {
  // The folders and the variable's name come from the platform code, so this text follows when
  // they change there.
  return {title(display_name),
          "Protected music needs the Widevine module of Chrome or Firefox installed. " +
              std::string(display_name) + " found none that its engine can load in " +
              platform::widevine_folders() + "; " + std::string(platform::k_widevine_variable) +
              " names one kept elsewhere."};
}

std::string no_module_log_line(std::string_view key_system) {
  return "[media] the page asked for " + asked_for(key_system) +
         ", which the engine refused: it has no Widevine module it can load";
}

}  // namespace sonalto::shell::media
