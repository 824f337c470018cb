// What a Chromium webview is made of here: its profile (folder, user agent, the program's own
// pages), its page with the navigation and new-window policy, the scripts at document creation,
// and the private channel to the program's script world.
#pragma once

#include <QObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/downloads.h"
#include "platform/qt/main_frame_gate.h"
#include "platform/qt/new_window.h"
#include "platform/window.h"

namespace sonalto::platform::qt {

// The profile of one window, on disk under the spec's data folder.
QWebEngineProfile* make_profile(const WindowSpec& spec, QObject* parent);

// The page, asking the window's handlers about every navigation and new window. `user_input`
// tells whether the user's own press or key reached the page just now (Chromium does not say
// whether a navigation followed one).
class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, const WindowHandlers& handlers,
       std::function<bool()> user_input);

  // Which frame started each recent navigation, and whether the user did.
  const DownloadOrigins& download_origins() const { return download_origins_; }
  // Whether the load of `url` is one the window's rules refused.
  bool refused_main_frame(const QUrl& url) const;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  // What a new window the page asked for was for: a link the user asked a tab for, or a window.
  void on_new_window_requested(const QWebEngineNewWindowRequest& request);
  LinkActivation link_activation(std::string url, bool new_window, bool user_gesture,
                                 bool top_frame) const;

  const WindowHandlers& handlers_;
  std::function<bool()> user_input_;
  DownloadOrigins download_origins_;
  MainFrameGate* gate_;
};

// The program's end of the private channel: what our scripts post from the program's world.
class ChannelEndpoint final : public QObject {
  Q_OBJECT

 public:
  std::function<void(std::string_view message)> on_message;
  std::function<void(std::string_view result)> on_script_result;
  std::function<void(std::string_view report)> on_cookie_report;

  Q_INVOKABLE void post(const QString& message);
  Q_INVOKABLE void scriptResult(const QString& result);
  Q_INVOKABLE void cookies(const QString& report);
};

// Installs the spec's scripts and the channel's transport in the page, the channel last.
void install_scripts(Page& page, const std::vector<UserScript>& scripts, ChannelEndpoint* endpoint);

// Runs `body` as an async function in the page's world; its outcome comes back on the channel
// as the JSON text {"id": id, "value": true|false} or {"id": id, "error": "..."}.
QString async_call_script(std::string_view body, int id);

}  // namespace sonalto::platform::qt
