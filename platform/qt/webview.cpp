#include "platform/qt/webview.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QWebChannel>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/process.h"
#include "platform/qt/main_frame_gate.h"

namespace sonalto::platform::qt {
namespace {

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The program's own pages: a path below "<scheme>://app".
class AssetHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AssetHandler(std::vector<Asset> assets, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), assets_(std::move(assets)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    std::string path = job->requestUrl().path().toStdString();
    for (const auto& asset : assets_) {
      if (asset.path != path) continue;
      auto* body = new QBuffer(job);
      body->setData(QByteArray(asset.bytes.data(), static_cast<qsizetype>(asset.bytes.size())));
      job->reply(QByteArray::fromStdString(asset.mime_type), body);
      return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }

 private:
  std::vector<Asset> assets_;
};

// Set up in the program's world before our scripts: hands what they post to the channel, also
// what they post before the channel is up, and passes on the outcome of the program's async
// calls into the page's world, which reports them as a DOM event.
constexpr std::string_view k_transport_script = R"js(
(function () {
  "use strict";
  if (window.self !== window.top || window.__sonaltoTransport) return;
  var endpoint = null;
  var waiting = [];
  function send(kind, text) {
    if (endpoint) endpoint[kind](text);
    else if (waiting.length < 256) waiting.push([kind, text]);
  }
  Object.defineProperty(window, "__sonaltoTransport", {
    value: Object.freeze({ postMessage: function (text) { send("post", String(text)); } })
  });
  window.addEventListener("sonalto-script-result", function (event) {
    if (typeof event.detail === "string" && event.detail.length < 4096) {
      send("scriptResult", event.detail);
    }
  }, true);
  // Chromium tells Qt of each cookie but not of its SameSite rule; the page's cookie store says
  // it for the cookies a script may read, and says again when one changes.
  if (window.isSecureContext && window.cookieStore) {
    var tell = function (cookies) {
      if (!cookies || !cookies.length) return;
      send("cookies", JSON.stringify({ host: location.hostname, cookies: cookies.map(function (c) {
        return { name: c.name, domain: c.domain, path: c.path, sameSite: c.sameSite };
      }) }));
    };
    cookieStore.getAll().then(tell, function () {});
    cookieStore.addEventListener("change", function (event) { tell(event.changed); });
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    endpoint = channel.objects.sonalto;
    waiting.splice(0).forEach(function (message) { endpoint[message[0]](message[1]); });
  });
})();
)js";

QWebEngineScript make_script(const QString& name, const QString& source, ScriptFrames frames,
                             ScriptWorld world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(frames == ScriptFrames::all);
  script.setWorldId(world == ScriptWorld::program ? QWebEngineScript::ApplicationWorld
                                                  : QWebEngineScript::MainWorld);
  return script;
}

}  // namespace

QWebEngineProfile* make_profile(const WindowSpec& spec, QObject* parent) {
  auto* profile = new QWebEngineProfile(QStringLiteral("chromium"), parent);
  profile->setPersistentStoragePath(
      QString::fromStdString((spec.data_directory / "chromium").string()));
  profile->setCachePath(QString::fromStdString((spec.data_directory / "cache").string()));
  if (!spec.user_agent.empty()) profile->setHttpUserAgent(QString::fromStdString(spec.user_agent));
  if (!spec.asset_scheme.empty()) {
    profile->installUrlSchemeHandler(QByteArray::fromStdString(spec.asset_scheme),
                                     new AssetHandler(spec.assets, profile));
  }
  QWebEngineSettings* settings = profile->settings();
  // Only opens that follow the user's click ask for a new window.
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  // A failed load shows the program's own error page, never the engine's.
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  return profile;
}

Page::Page(QWebEngineProfile* profile, const WindowHandlers& handlers,
           std::function<bool()> user_input)
    : QWebEnginePage(profile),
      handlers_(handlers),
      user_input_(std::move(user_input)),
      gate_(new MainFrameGate(this, handlers_)) {
  setUrlRequestInterceptor(gate_);
  // The player needs none of the desktop's devices or the page's notifications: every request
  // is answered at once, with no, so the page's promises settle.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  connect(this, &QWebEnginePage::permissionRequested, this,
          [](QWebEnginePermission permission) { permission.deny(); });
#else
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
#endif
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::newWindowRequested, this, &Page::on_new_window_requested);
}

bool Page::refused_main_frame(const QUrl& url) const {
  return gate_->refused(url);
}

// The pop-up blocker stays on, so only opens that follow a user's click get this far. No page
// takes the request (createWindow gives none), so no window ever opens: only where it was going
// and who asked for it go on.
void Page::on_new_window_requested(const QWebEngineNewWindowRequest& request) {
  NewWindowAsk ask = read_new_window(request.requestedUrl().toString().toStdString(),
                                     request.destination(), request.isUserInitiated());
  // The link is asked about at once; a new window reaches the owner on a later turn, as every
  // report does.
  if (ask.users_link && handlers_.on_link_activation && handlers_.on_link_activation(ask.link))
    return;
  if (handlers_.on_new_window) handlers_.on_new_window(ask.link.url);
}

LinkActivation Page::link_activation(std::string url, bool new_window, bool user_gesture,
                                     bool top_frame) const {
  Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
  LinkActivation link;
  link.url = std::move(url);
  link.new_window = new_window;
  link.button = 1;
  link.ctrl = modifiers.testFlag(Qt::ControlModifier);
  link.shift = modifiers.testFlag(Qt::ShiftModifier);
  link.alt = modifiers.testFlag(Qt::AltModifier);
  link.meta = modifiers.testFlag(Qt::MetaModifier);
  link.user_gesture = user_gesture;
  link.top_frame = top_frame;
  return link;
}

namespace {

// Schemes the engine loads itself; it hands any other to the desktop's handler for it once
// the page's navigation is accepted (on a click: it asks for none without one).
bool loads_itself(const QUrl& url) {
  QString scheme = url.scheme();
  if (scheme == u"http" || scheme == u"https" || scheme == u"about" || scheme == u"data" ||
      scheme == u"blob") {
    return true;
  }
  return QWebEngineUrlScheme::schemeByName(scheme.toUtf8()).name() == scheme.toUtf8();
}

}  // namespace

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) {
  std::string target = url.toString().toStdString();
  // The engine does not say whether the user started it: a link or form the user's press or key
  // just reached. A download this turns into is judged by it.
  bool user_initiated =
      (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) && user_input_();
  download_origins_.saw_navigation(target, main_frame, user_initiated,
                                   type == NavigationTypeRedirect);
  if (type == NavigationTypeLinkClicked && handlers_.on_link_activation &&
      handlers_.on_link_activation(link_activation(target, false, user_input_(), main_frame))) {
    return false;
  }
  // No desktop handler from a page or its frames, click or no click: the program's own rule for
  // mail links, above, is the one way out.
  if (!loads_itself(url)) return false;
  if (!main_frame) return true;
  return !handlers_.on_navigation || handlers_.on_navigation(target);
}

void ChannelEndpoint::post(const QString& message) {
  if (on_message) on_message(message.toStdString());
}

void ChannelEndpoint::scriptResult(const QString& result) {
  if (on_script_result) on_script_result(result.toStdString());
}

void ChannelEndpoint::cookies(const QString& report) {
  if (on_cookie_report) on_cookie_report(report.toStdString());
}

void install_scripts(Page& page, const std::vector<UserScript>& scripts,
                     ChannelEndpoint* endpoint) {
  QWebEngineScriptCollection& collection = page.scripts();
  QFile channel_library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (channel_library.open(QIODevice::ReadOnly)) {
    collection.insert(make_script(QStringLiteral("qwebchannel"),
                                  QString::fromUtf8(channel_library.readAll()),
                                  ScriptFrames::top_only, ScriptWorld::program));
    collection.insert(make_script(QStringLiteral("sonalto-transport"), qstring(k_transport_script),
                                  ScriptFrames::top_only, ScriptWorld::program));
  } else {
    log_line(
        "[page] Qt's web channel library is missing: the title bar and the media controls "
        "cannot reach the program");
  }
  int index = 0;
  for (const auto& script : scripts) {
    collection.insert(make_script(QStringLiteral("sonalto-%1").arg(index++), qstring(script.source),
                                  script.frames, script.world));
  }
  auto* channel = new QWebChannel(&page);
  channel->registerObject(QStringLiteral("sonalto"), endpoint);
  page.setWebChannel(channel, QWebEngineScript::ApplicationWorld);
}

QString async_call_script(std::string_view body, int id) {
  std::string script = "(function () {\nvar id = " + std::to_string(id) +
                       ";\nfunction report(outcome) {\n"
                       "  outcome.id = id;\n"
                       "  window.dispatchEvent(new CustomEvent('sonalto-script-result', "
                       "{ detail: JSON.stringify(outcome) }));\n}\n"
                       "Promise.resolve().then(async function () {\n" +
                       std::string(body) +
                       "\n}).then(function (value) { report({ value: value === true }); },\n"
                       "  function (error) { report({ error: String(error) }); });\n})();";
  return qstring(script);
}

}  // namespace sonalto::platform::qt
