#include "shell/navigation.h"

#include "shell/cookies/cookie_store.h"
#include "shell/links.h"
#include "shell/region_rules.h"

namespace sonalto::shell {

NavigationPlan plan_navigation(std::string_view text, const url::Url& home) {
  NavigationPlan plan;
  auto target = url::parse(text);
  if (!target) return plan;
  if (target->has_host()) plan.host = target->host;
  plan.return_home_when_signed_in = returns_to_app_root(*target, home);
  return plan;
}

NewWindowPlan plan_new_window(std::string_view text) {
  NewWindowPlan plan;
  auto target = url::parse(text);
  if (target) {
    if (target->has_host()) plan.host = target->host;
    plan.target = target->serialize();
    if ((target->has_host() && cookies::is_cookie_domain(target->host)) ||
        is_sign_in_host(*target)) {
      plan.kind = NewWindowPlan::Kind::load_in_main;
      return plan;
    }
  }
  if (text.starts_with("about:blank")) return plan;
  // Anything else belongs in the user's browser. Only the schemes a link may hand to the
  // desktop go there: a page must not start whatever handler a "file:" or custom URI names.
  if (target && is_openable_scheme(target->scheme))
    plan.kind = NewWindowPlan::Kind::open_in_browser;
  return plan;
}

}  // namespace sonalto::shell
