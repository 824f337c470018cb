#include "platform/qt/main_frame_gate.h"

#include <QWebEngineHistory>
#include <QWebEngineUrlRequestInfo>

namespace sonalto::platform::qt {

void MainFrameGate::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
      !handlers_.on_main_frame_request) {
    return;
  }
  MainFrameRequest request;
  request.url = info.requestUrl().toString().toStdString();
  // The page as committed: the address bar's may already name the page being loaded.
  request.page_url = page_->history()->currentItem().url().toString().toStdString();
  QUrl initiator = info.initiator();
  // The top page's own loads are told apart by the rule, which knows that page's origin.
  if (initiator.isValid() && !initiator.isEmpty()) {
    request.initiator = initiator
                            .toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                      QUrl::StripTrailingSlash)
                            .toStdString();
    if (request.initiator.empty()) request.initiator = "null";
  }
  if (handlers_.on_main_frame_request(request)) {
    refused_.clear();
    return;
  }
  refused_ = info.requestUrl();
  info.block(true);
}

}  // namespace sonalto::platform::qt
