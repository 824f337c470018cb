// What a new window the page asked Chromium for is to the program: a link the user wanted in a
// tab or a window of its own, or a window of the page's.
#pragma once

#include <QWebEngineNewWindowRequest>
#include <string>

#include "platform/window.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::qt {

struct NewWindowAsk {
  LinkActivation link;
  // Offered to on_link_activation first; on_new_window gets it when that leaves it.
  bool users_link = false;
};

// `held` is the keyboard's modifiers as the request comes: the request names no keys.
NewWindowAsk read_new_window(std::string url, QWebEngineNewWindowRequest::DestinationType where,
                             bool user_initiated, Modifiers held);

}  // namespace sonalto::platform::qt
