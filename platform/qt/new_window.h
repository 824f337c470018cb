// What a new window the page asked Chromium for is to the program: a link the user wanted in a
// tab or a window of its own, or a window of the page's.
#pragma once

#include <QWebEngineNewWindowRequest>
#include <string>

#include "platform/window.h"

namespace sonalto::platform::qt {

struct NewWindowAsk {
  // The request names no keys or button: new_window is all it says of them.
  LinkActivation link;
  // Offered to on_link_activation first; on_new_window gets it when that leaves it.
  bool users_link = false;
};

NewWindowAsk read_new_window(std::string url, QWebEngineNewWindowRequest::DestinationType where,
                             bool user_initiated);

}  // namespace sonalto::platform::qt
