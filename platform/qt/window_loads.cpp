// The window's page loads and downloads, as the engine reports them.
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>

#include "platform/qt/load_errors.h"
#include "platform/qt/process_end.h"
#include "platform/qt/window.h"

namespace sonalto::platform::qt {
namespace {

// Chromium's progress for a load that has only started.
constexpr int k_progress_at_start = 10;

}  // namespace

void QtWebviewWindow::connect_page() {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  QObject::connect(page_, &QWebEnginePage::loadingChanged, page_,
                   [weak](const QWebEngineLoadingInfo& info) {
                     if (auto me = weak.lock()) me->on_loading_changed(info);
                   });
  QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [weak](const QUrl& url) {
    auto me = weak.lock();
    if (!me || me->loading_url_.empty() || !me->page_) return;
    std::string now = url.toString().toStdString();
    if (now == me->loading_url_) return;
    me->loading_url_ = now;
    if (me->handlers_.on_page_load) me->handlers_.on_page_load(LoadEvent::redirected, now);
  });
  // Qt tells no commit; the engine's progress moves past its starting value only once the
  // server answered.
  QObject::connect(page_, &QWebEnginePage::loadProgress, page_, [weak](int progress) {
    auto me = weak.lock();
    if (!me || me->loading_url_.empty() || progress <= k_progress_at_start ||
        std::exchange(me->answered_, true)) {
      return;
    }
    if (me->handlers_.on_page_load)
      me->handlers_.on_page_load(LoadEvent::committed, me->loading_url_);
  });
  QObject::connect(page_, &QWebEnginePage::recentlyAudibleChanged, page_, [weak](bool audible) {
    auto me = weak.lock();
    if (me && me->handlers_.on_playing_audio_changed)
      me->handlers_.on_playing_audio_changed(audible);
  });
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                   [weak](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->fail_async_calls("the page's process ended");
                     auto why = process_end(status);
                     if (!why) return;
                     if (me->handlers_.on_playing_audio_changed) {
                       me->handlers_.on_playing_audio_changed(false);
                     }
                     if (me->handlers_.on_web_process_ended)
                       me->handlers_.on_web_process_ended(*why);
                   });
}

void QtWebviewWindow::on_loading_changed(const QWebEngineLoadingInfo& info) {
  // A load the window's rules refused never was the page's: the page before stays, as it does
  // with engines that never start it.
  if (page_ && page_->refused_main_frame(info.url())) return;
  std::string url = info.url().toString().toStdString();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      // A new page: its downloads are counted afresh, and calls into the old one never return.
      ++page_loads_;
      loading_url_ = url;
      answered_ = false;
      // The engine takes a new page for a shown one until told otherwise.
      if (view_->isHidden() || view_->isMinimized()) page_->setVisible(false);
      fail_async_calls("the page went away");
      if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::started, url);
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      loading_url_.clear();
      if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::finished, url);
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      loading_url_.clear();
      auto kind = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                      ? std::optional(LoadFailureKind::cancelled)
                      : failure_kind(info.errorCode());
      if (!kind) {
        // The server's own page for a request it refused: a page that finished.
        if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::finished, url);
        return;
      }
      LoadFailure failure{url, *kind, 0, info.errorString().toStdString()};
      if (*kind == LoadFailureKind::http_status) {
        failure.http_status = info.errorCode();
        failure.detail = "HTTP " + std::to_string(info.errorCode());
      }
      if (failure.detail.empty()) failure.detail = "net error " + std::to_string(info.errorCode());
      if (handlers_.on_load_failed) handlers_.on_load_failed(failure);
      return;
    }
  }
}

void QtWebviewWindow::on_download(QWebEngineDownloadRequest* download) {
  if (!page_ || download->page() != page_) return;
  // The engine asks again when it would resume a download it lost the connection for.
  if (downloads_.resumes(download)) return;
  if (handlers_.on_download_started) {
    DownloadStart start =
        page_->download_origins().describe(download->url().toString().toStdString(),
                                           page_->url().toString().toStdString(), page_loads_);
    if (!handlers_.on_download_started(start)) {
      // Before a destination is chosen: nothing has been written.
      download->cancel();
      return;
    }
  }
  downloads_.follow(download, handlers_);
}

}  // namespace sonalto::platform::qt
