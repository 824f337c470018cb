#include "platform/qt/downloads.h"

#include "platform/process.h"

namespace sonalto::platform::qt {

struct Downloads::Running {
  // The engine's request for the download; a new one when the engine resumes it.
  QPointer<QWebEngineDownloadRequest> download;
  quint32 id = 0;
  std::filesystem::path destination;
  decltype(WindowHandlers::on_download_finished) on_finished;
  // Cancelled because the program ends: nobody is told.
  bool dropped = false;
  // Told how it ended: the engine may say it again.
  bool ended = false;
};

void remove_partial_files(const std::filesystem::path& destination) {
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  std::filesystem::remove(destination.string() + ".crdownload", ignored);
  std::filesystem::remove(destination.string() + ".download", ignored);
}

void DownloadOrigins::saw_navigation(std::string url, bool main_frame, bool user_initiated,
                                     bool redirect) {
  if (redirect) {
    for (auto seen = seen_.rbegin(); seen != seen_.rend(); ++seen) {
      if (seen->main_frame != main_frame) continue;
      user_initiated = seen->user_initiated;
      break;
    }
  }
  seen_.push_back({std::move(url), main_frame, user_initiated});
  if (seen_.size() > k_remembered) seen_.pop_front();
}

DownloadStart DownloadOrigins::describe(std::string url, std::string page_url,
                                        std::uint64_t page) const {
  DownloadStart start;
  start.page_url = std::move(page_url);
  start.page = page;
  for (auto seen = seen_.rbegin(); seen != seen_.rend(); ++seen) {
    if (seen->url != url) continue;
    start.frame = seen->main_frame ? DownloadFrame::top : DownloadFrame::sub;
    start.user_gesture = seen->user_initiated;
    break;
  }
  // A link with a download attribute downloads without a navigation: no frame is known.
  start.url = std::move(url);
  return start;
}

void Downloads::follow(QWebEngineDownloadRequest* download, const WindowHandlers& handlers) {
  std::string url = download->url().toString().toStdString();
  std::optional<std::filesystem::path> destination;
  if (handlers.on_download_requested) {
    destination = handlers.on_download_requested(download->suggestedFileName().toStdString(), url);
  }
  if (!destination) {
    download->cancel();
    return;
  }
  auto running = std::make_shared<Running>(
      Running{download, download->id(), *destination, handlers.on_download_finished});
  running_->insert(running);
  // The file was created empty to reserve the name: the download writes over it.
  download->setDownloadDirectory(QString::fromStdString(destination->parent_path().string()));
  download->setDownloadFileName(QString::fromStdString(destination->filename().string()));
  watch(running);
  download->accept();
}

void Downloads::watch(const std::shared_ptr<Running>& running) {
  QWebEngineDownloadRequest* download = running->download;
  auto set = std::weak_ptr<RunningSet>(running_);
  // Ends the download once, however the engine says it ended.
  auto end = [set, running, download](bool success) {
    if (running->ended) return;
    running->ended = true;
    if (!success) {
      log_line("[downloads] " + download->url().toString().toStdString() +
               " ended: " + download->interruptReasonString().toStdString());
      remove_partial_files(running->destination);
    }
    if (auto live = set.lock()) live->erase(running);
    if (!running->dropped && running->on_finished)
      running->on_finished(running->destination, success);
  };
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                   [running, download, end] {
                     // A request the engine replaced when it resumed the download says nothing
                     // more.
                     if (running->download != download || !download->isFinished()) return;
                     end(download->state() == QWebEngineDownloadRequest::DownloadCompleted);
                   });
  // An interrupted download (a full disk, a name the folder refuses) is not finished for the
  // engine, which would wait for a resume that never comes: it has failed.
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                   [running, download, end](QWebEngineDownloadRequest::DownloadState state) {
                     if (running->download != download ||
                         state != QWebEngineDownloadRequest::DownloadInterrupted) {
                       return;
                     }
                     end(false);
                     download->cancel();
                   });
}

bool Downloads::resumes(QWebEngineDownloadRequest* download) {
  for (const auto& entry : *running_) {
    if (entry->id != download->id()) continue;
    // A connection lost is a download failed, as the user is told at once; the engine would
    // otherwise ask the server again and again, for minutes, without a word.
    entry->download = download;
    watch(entry);
    download->cancel();
    return true;
  }
  return false;
}

void Downloads::cancel_all() {
  // Each cancel ends its download, which leaves the set: walk a copy.
  auto running = *running_;
  for (const auto& entry : running) {
    entry->dropped = true;
    if (entry->download) entry->download->cancel();
    remove_partial_files(entry->destination);
  }
}

}  // namespace sonalto::platform::qt
