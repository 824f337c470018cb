// What the page's own cookie store says of each cookie's SameSite rule. Chromium's announcements
// to Qt leave the rule out (QtWebEngine 6.4), and a script may read it for the cookies it can see:
// all of the page's but those the server marked HttpOnly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_jar.h"

namespace sonalto::platform::qt {

struct SameSiteNote {
  std::string name;
  std::string domain;  // as Qt names it: ".example.com", or the host alone for a host-only cookie
  std::string path;
  SameSite same_site = SameSite::unset;

  friend bool operator==(const SameSiteNote&, const SameSiteNote&) = default;
};

// The notes in one report of the program's script: {"host": the page's host, "cookies":
// [{"name", "domain" (null for a host-only cookie), "path", "sameSite"}]}. An entry that does
// not read as a cookie is left out; text that is no report gives none.
std::vector<SameSiteNote> read_same_site_report(std::string_view text);

}  // namespace sonalto::platform::qt
