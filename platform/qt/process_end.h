// Why the page's process ended, from the status Chromium reports.
#pragma once

#include <QWebEnginePage>

#include "platform/window.h"

namespace sonalto::platform::qt {

// Null for a normal end: the engine let the process go, and the page needs nothing.
std::optional<WebProcessEnd> process_end(QWebEnginePage::RenderProcessTerminationStatus status);

}  // namespace sonalto::platform::qt
