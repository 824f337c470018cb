#include "shell/navigation.h"

#include "platform/url.h"
#include "shell/cookies/cookie_store.h"
#include "shell/links.h"
#include "shell/region_rules.h"

namespace sonalto::shell {

NewWindowPlan plan_new_window(std::string_view text) {
  NewWindowPlan plan;
  auto target = url::parse(text);
  if (target) {
    plan.target = target->serialize();
    if ((target->has_host() && cookies::is_cookie_domain(target->host)) ||
        is_sign_in_host(*target)) {
      plan.kind = NewWindowPlan::Kind::load_in_main;
      return plan;
    }
  }
  // Other web pages belong in the user's browser. Nothing else leaves on a page's say-so: not a
  // "file:" or custom URI, and not a mailto or tel, which only the user's own click may open.
  if (target && is_web_scheme(target->scheme)) plan.kind = NewWindowPlan::Kind::open_in_browser;
  return plan;
}

namespace {

// "scheme://host:port", lower-cased, as browsers name an origin; empty when there is none.
std::string origin_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || !parsed->has_host()) return {};
  return parsed->scheme + "://" + parsed->host +
         (parsed->port ? ":" + std::to_string(*parsed->port) : std::string());
}

}  // namespace

bool allows_main_frame_request(const platform::MainFrameRequest& request) {
  if (request.initiator.empty()) return true;
  auto page = origin_of(request.page_url);
  return !page.empty() && origin_of(request.initiator) == page;
}

}  // namespace sonalto::shell
