#include "shell/navigation.h"

#include "platform/process.h"
#include "shell/chrome_command.h"
#include "shell/cookies/cookie_store.h"
#include "shell/cookies/webview_cookies.h"
#include "shell/region_host.h"
#include "shell/region_rules.h"
#include "tray/opener.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view k_main = "main";
constexpr auto k_return_delay = 200ms;

}  // namespace

bool on_navigation(const App& app, const SharedHomeUrl& home, const std::string& text) {
  auto target = url::parse(text);
  if (target) {
    if (auto command = chrome_command_of(*target)) {
      perform_chrome_command(app, *command, home->get());
      return false;
    }
    if (target->has_host()) region_host_update(app, *home, target->host);
  }
  auto current_home = home->get();
  if (target && returns_to_app_root(*target, current_home)) {
    // After a sign-in the service lands on its root; take the user back to where they were.
    auto started = app.platform().spawn("", [app, current_home] {
      auto& platform = app.platform();
      platform.sleep_for(k_return_delay);
      if (!platform.has_window(k_main)) return;
      auto signed_in = cookies::has_auth_cookie_in_webview(app, k_main);
      if (!signed_in || !*signed_in) return;
      (void)platform.navigate(k_main, current_home.serialize());
    });
    if (!started) fault("failed to spawn thread");
  }
  return true;
}

void on_new_window(const App& app, const SharedHomeUrl& home, const std::string& text) {
  auto target = url::parse(text);
  if (target) {
    if (auto command = chrome_command_of(*target)) {
      perform_chrome_command(app, *command, home->get());
      return;
    }
    if (target->has_host()) region_host_update(app, *home, target->host);
    // Sign-in pop-ups load in the main view: there is only ever one window.
    if ((target->has_host() && cookies::is_cookie_domain(target->host)) ||
        is_sign_in_host(*target)) {
      auto started = app.platform().spawn("", [app, destination = text] {
        auto& platform = app.platform();
        if (!platform.has_window(k_main)) return;
        if (auto navigated = platform.navigate(k_main, destination); !navigated) {
          log_line("[cookies] navigate auth window: " + navigated.error());
        }
      });
      if (!started) fault("failed to spawn thread");
      return;
    }
  }
  if (text.starts_with("about:blank")) return;
  // Anything else belongs in the user's browser. Only the schemes a link may hand to the
  // desktop go there: a page must not start whatever handler a "file:" or custom URI names.
  if (!target || !tray::is_openable_scheme(target->scheme)) return;
  // Without a browser there is nothing more to do.
  (void)app.platform().open_uri(text);
}

}  // namespace sonalto::shell
