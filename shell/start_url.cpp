/*
 * Parses the configured start page or, failing that, an https address built from the cloud web
 * host, and faults if even that does not parse.
 */
#include "shell/start_url.h"

#include "app/service.h"
#include "platform/process.h"

namespace sonalto::shell {

url::Url choose_start_url(const App&, std::string_view start_url) {
  if (auto parsed = url::parse(start_url)) return *parsed;
  auto fallback = url::parse("https://" + std::string(service::k_cloud_web_host));
  if (!fallback) fault("fallback");
  return *fallback;
}

}  // namespace sonalto::shell
