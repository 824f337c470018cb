// The webview's cookie jar over Chromium's cookie store, which only announces its cookies: the
// jar keeps the store's cookies as announced, and lists them from there.
#pragma once

#include <QNetworkCookie>
#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <map>
#include <tuple>

#include "platform/cookie_jar.h"
#include "platform/qt/same_site_notes.h"
#include "platform/qt/same_site_report.h"

namespace sonalto::platform::qt {

Cookie cookie_from_qt(const QNetworkCookie& qt);
QNetworkCookie qt_from_cookie(const Cookie& cookie);

class QtCookieJar final : public CookieJar {
 public:
  QtCookieJar() = default;
  QtCookieJar(const QtCookieJar&) = delete;
  QtCookieJar& operator=(const QtCookieJar&) = delete;

  // Starts following the profile's store; the store then announces every cookie it keeps.
  void attach(QWebEngineProfile* profile);
  void detach();

  void list(CookiesDone done) override;
  void add(std::vector<Cookie> cookies, AddDone done) override;
  void remove(Cookie cookie, ResultDone done) override;
  void clear_browsing_data(ResultDone done) override;

  // The SameSite rules the page's script read, which the store's announcements leave out.
  void learn(const std::vector<SameSiteNote>& notes);

 private:
  using Key = SameSiteNotes::Key;
  static Key key_of(const QNetworkCookie& cookie);

  QPointer<QWebEngineProfile> profile_;
  std::map<Key, QNetworkCookie> cookies_;
  // Each cookie's rule as last added or read by the page; kept when the store replaces the
  // cookie, as a server that renews it sends the same rule.
  SameSiteNotes same_site_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace sonalto::platform::qt
