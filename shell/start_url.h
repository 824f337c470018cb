// Which page the main window starts on.
#pragma once

#include <string_view>

#include "platform/app.h"
#include "platform/url.h"

namespace sonalto::shell {

// The configured start page; one that does not parse falls back to the cloud web host.
url::Url choose_start_url(const App& app, std::string_view start_url);

}  // namespace sonalto::shell
