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

  // Whether the load of `url` is the one last refused: newer engines (Qt 6.8) go on to start it
  // and fail it as "access denied", which is no failure of the page's.
  bool refused(const QUrl& url) const { return !refused_.isEmpty() && url == refused_; }

 private:
  QWebEnginePage* page_;
  const WindowHandlers& handlers_;
  QUrl refused_;
};

}  // namespace sonalto::platform::qt
