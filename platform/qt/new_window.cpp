#include "platform/qt/new_window.h"

namespace sonalto::platform::qt {

NewWindowAsk read_new_window(std::string url, QWebEngineNewWindowRequest::DestinationType where,
                             bool user_initiated) {
  NewWindowAsk ask;
  ask.link.url = std::move(url);
  ask.link.new_window = true;
  ask.link.user_gesture = user_initiated;
  // Chromium asks a tab in the background for a middle click or a Ctrl-click on a link, and a
  // window for a Shift-click, from the keys of the click itself. A tab in front is a link's
  // target "_blank", a script's window.open or a Ctrl+Shift-click; a pop-up, a script's. The
  // keys held by the time the request comes may be another input's, and tell nothing.
  ask.users_link = where == QWebEngineNewWindowRequest::InNewBackgroundTab ||
                   where == QWebEngineNewWindowRequest::InNewWindow;
  return ask;
}

}  // namespace sonalto::platform::qt
