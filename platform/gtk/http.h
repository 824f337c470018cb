// HTTPS GETs for the updater over libsoup 3, blocking the worker that asks.
#pragma once

#include "platform/http.h"

namespace sonalto::platform::gtk {

class GtkHttp final : public Http {
 public:
  std::expected<HttpResponse, std::string> get(const HttpRequest& request) override;
};

}  // namespace sonalto::platform::gtk
