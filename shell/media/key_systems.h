// A page asked for protected media that this build cannot play: the engine has no encrypted
// media at all (WebKitGTK), or no module for the key system asked for (Chromium without a
// Widevine module it can load). What the user and the log are told, once per start.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell::media {

struct KeySystemNotice {
  std::string title;
  std::string body;
};

// The desktop notification: protected music needs the Chromium build, and how to get it.
KeySystemNotice no_key_systems_notice(std::string_view display_name);

// The "[media]" log line; `key_system` is empty when the page's name for it was unreadable.
std::string no_key_systems_log_line(std::string_view key_system);

// The desktop notification: protected music needs a browser's Widevine module, and where Sonalto
// looked for one.
KeySystemNotice no_module_notice(std::string_view display_name);

// The "[media]" log line of the engine's refusal.
std::string no_module_log_line(std::string_view key_system);

}  // namespace sonalto::shell::media
