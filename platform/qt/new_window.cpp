#include "platform/qt/new_window.h"

namespace sonalto::platform::qt {

NewWindowAsk read_new_window(std::string url, QWebEngineNewWindowRequest::DestinationType where,
                             bool user_initiated, Modifiers held) {
  NewWindowAsk ask;
  ask.link.url = std::move(url);
  ask.link.new_window = true;
  ask.link.ctrl = held.ctrl;
  ask.link.shift = held.shift;
  ask.link.alt = held.alt;
  ask.link.meta = held.super;
  ask.link.user_gesture = user_initiated;
  // Chromium asks a tab in the background for a middle click or a Ctrl-click on a link, and a
  // window for a Shift-click. A tab in front is a link's target "_blank", a script's
  // window.open, or a Ctrl+Shift-click: only there do the keys still held tell them apart.
  switch (where) {
    case QWebEngineNewWindowRequest::InNewBackgroundTab:
    case QWebEngineNewWindowRequest::InNewWindow:
      ask.users_link = true;
      break;
    case QWebEngineNewWindowRequest::InNewTab:
    case QWebEngineNewWindowRequest::InNewDialog:
      ask.users_link = held.ctrl || held.shift || held.super;
      break;
  }
  return ask;
}

}  // namespace sonalto::platform::qt
