#include "platform/qt/downloads.h"

#include <QDir>

#include "platform/process.h"

namespace sonalto::platform::qt {

struct Downloads::Running {
  QPointer<QWebEngineDownloadRequest> download;
  std::filesystem::path destination;
  // Cancelled because the program ends: nobody is told.
  bool dropped = false;
};

void remove_partial_files(const std::filesystem::path& destination) {
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  std::filesystem::remove(destination.string() + ".crdownload", ignored);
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
  auto running = std::make_shared<Running>(Running{download, *destination, false});
  running_->insert(running);
  // The file was created empty to reserve the name: the download writes over it.
  download->setDownloadDirectory(QString::fromStdString(destination->parent_path().string()));
  download->setDownloadFileName(QString::fromStdString(destination->filename().string()));
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                   [set = std::weak_ptr<RunningSet>(running_), running,
                    on_finished = handlers.on_download_finished] {
                     QWebEngineDownloadRequest* request = running->download;
                     if (!request || !request->isFinished()) return;
                     bool success =
                         request->state() == QWebEngineDownloadRequest::DownloadCompleted;
                     if (!success) {
                       log_line("[downloads] " + request->url().toString().toStdString() +
                                " ended: " + request->interruptReasonString().toStdString());
                       remove_partial_files(running->destination);
                     }
                     bool dropped = running->dropped;
                     if (auto live = set.lock()) live->erase(running);
                     if (!dropped && on_finished) on_finished(running->destination, success);
                   });
  download->accept();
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
