// A page asked for encrypted media (a key system) in a build whose engine plays none: what the
// user and the log are told, once per start.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell::media {

struct KeySystemNotice {
  std::string title;
  std::string body;
};

// The desktop notification: protected music needs the Chromium build.
KeySystemNotice no_key_systems_notice(std::string_view display_name);

// The "[media]" log line; `key_system` is empty when the page's name for it was unreadable.
std::string no_key_systems_log_line(std::string_view key_system);

}  // namespace sonalto::shell::media
