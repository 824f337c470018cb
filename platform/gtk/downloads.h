// A webview's downloads, from the moment WebKit announces one until it ends.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// Follows `download` to its end: its destination comes from on_download_requested, and
// on_download_finished hears how it ended. The handlers are copied: a download may outlive its
// window.
void follow_download(WebKitDownload* download, const WindowHandlers& handlers);

}  // namespace sonalto::platform::gtk
