// Chromium names the document that started each request; the gate asks the window's handlers
// about each load of the main frame with it, and blocks the loads they refuse.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include "platform/window.h"

namespace sonalto::platform::qt {

class MainFrameGate final : public QWebEngineUrlRequestInterceptor {
 public:
  MainFrameGate(QWebEnginePage* page, const WindowHandlers& handlers)
      : QWebEngineUrlRequestInterceptor(page), page_(page), handlers_(handlers) {}

  // Qt 6 runs it on the main thread.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QWebEnginePage* page_;
  const WindowHandlers& handlers_;
};

}  // namespace sonalto::platform::qt
