/*
 * Converts cookies between the program's Cookie and Qt's QNetworkCookie, and keeps in cookies_ a
 * copy of what the profile's store announces, from which list answers. The copy and the SameSite
 * notes share one key of name, domain and path, so each change has to reach both under the same
 * key. Adding, removing and clearing change the store and the copy in the same call, without
 * waiting for the store's signals. Without an attached profile these operations report
 * k_window_gone, and results go out through gio::report_later.
 */
#include "platform/qt/cookie_jar.h"

#include <QDateTime>
#include <QUrl>

#include "platform/gio/event_loop.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::qt {
namespace {

using namespace std::string_literals;

// The size is passed explicitly, so a zero byte inside a value does not cut it short.
QByteArray bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string text(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The address the store files a cookie under: its domain, as a secure origin where it is one.
QUrl origin_of(const QNetworkCookie& cookie) {
  QString host = cookie.domain();
  // A leading dot marks a domain cookie but is no part of a host name: ".example.org" gives the
  // host "example.org".
  if (host.startsWith('.')) host.remove(0, 1);
  QUrl origin;
  origin.setScheme(cookie.isSecure() ? "https" : "http");
  origin.setHost(host);
  origin.setPath("/");
  return origin;
}

// The cookie as the store keeps and announces it once added: given a domain, it is a domain
// cookie, which Chromium names with a leading dot.
QNetworkCookie as_the_store_keeps(QNetworkCookie cookie) {
  // A domain that already has its dot is left alone, so both spellings end up under one key.
  if (!cookie.domain().isEmpty() && !cookie.domain().startsWith('.')) {
    cookie.setDomain('.' + cookie.domain());
  }
  return cookie;
}

}  // namespace

Cookie cookie_from_qt(const QNetworkCookie& qt) {
  Cookie cookie;
  cookie.name = text(qt.name());
  cookie.value = text(qt.value());
  // An empty domain or path is left unset, not turned into an empty string.
  if (!qt.domain().isEmpty()) cookie.domain = qt.domain().toStdString();
  if (!qt.path().isEmpty()) cookie.path = qt.path().toStdString();
  if (!qt.isSessionCookie()) cookie.expires = qt.expirationDate().toSecsSinceEpoch();
  switch (qt.sameSitePolicy()) {
    case QNetworkCookie::SameSite::None:
      cookie.same_site = SameSite::none;
      break;
    case QNetworkCookie::SameSite::Lax:
      cookie.same_site = SameSite::lax;
      break;
    case QNetworkCookie::SameSite::Strict:
      cookie.same_site = SameSite::strict;
      break;
    // Qt was told no rule: same_site keeps its initial value, which list may replace with a noted
    // rule.
    case QNetworkCookie::SameSite::Default:
      break;
  }
  cookie.secure = qt.isSecure();
  cookie.http_only = qt.isHttpOnly();
  return cookie;
}

QNetworkCookie qt_from_cookie(const Cookie& cookie) {
  QNetworkCookie qt(bytes(cookie.name), bytes(cookie.value));
  // A missing domain becomes empty here, which add then rejects.
  qt.setDomain(QString::fromStdString(cookie.domain.value_or("")));
  qt.setPath(QString::fromStdString(cookie.path.value_or("/")));
  if (cookie.expires) qt.setExpirationDate(QDateTime::fromSecsSinceEpoch(*cookie.expires));
  // A cookie that does not say is taken as secure, so origin_of gives it an https address.
  qt.setSecure(cookie.secure.value_or(true));
  qt.setHttpOnly(cookie.http_only.value_or(false));
  switch (cookie.same_site) {
    case SameSite::none:
      qt.setSameSitePolicy(QNetworkCookie::SameSite::None);
      break;
    case SameSite::strict:
      qt.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
      break;
    case SameSite::lax:
    // Qt gets Lax for a cookie without a rule, but add notes no rule for it.
    case SameSite::unset:
      qt.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
      break;
  }
  return qt;
}

// The domain is taken as spelled: "example.org" and ".example.org" are different keys.
QtCookieJar::Key QtCookieJar::key_of(const QNetworkCookie& cookie) {
  return {text(cookie.name()), cookie.domain().toStdString(), cookie.path().toStdString()};
}

void QtCookieJar::attach(QWebEngineProfile* profile) {
  profile_ = profile;
  QWebEngineCookieStore* store = profile->cookieStore();
  connections_.push_back(QObject::connect(store, &QWebEngineCookieStore::cookieAdded,
                                          [this](const QNetworkCookie& cookie) {
                                            auto key = key_of(cookie);
                                            cookies_[key] = cookie;
                                            same_site_.held(key);
                                          }));
  connections_.push_back(QObject::connect(store, &QWebEngineCookieStore::cookieRemoved,
                                          [this](const QNetworkCookie& cookie) {
                                            auto key = key_of(cookie);
                                            cookies_.erase(key);
                                            same_site_.released(key);
                                          }));
  // Asked for only after both signals are connected, so that the cookies already stored are
  // announced to this jar too.
  store->loadAllCookies();
}

void QtCookieJar::detach() {
  for (auto& connection : connections_) {
    // The handlers hold this jar's address, so they must be cut off before it goes away.
    QObject::disconnect(connection);
  }
  connections_.clear();
  profile_ = nullptr;
}

void QtCookieJar::list(CookiesDone done) {
  gio::assert_main_thread("cookies: list");
  using Listed = std::expected<std::vector<Cookie>, std::string>;
  // The pointer is a QPointer: it is null after detach and also once the profile itself is
  // destroyed.
  if (!profile_) {
    gio::report_later(std::move(done), Listed(std::unexpected(k_window_gone)));
    return;
  }
  std::vector<Cookie> cookies;
  qint64 now = QDateTime::currentSecsSinceEpoch();
  for (const auto& [key, cookie] : cookies_) {
    // The store drops an expired cookie without announcing it.
    if (!cookie.isSessionCookie() && cookie.expirationDate().toSecsSinceEpoch() <= now) continue;
    Cookie listed = cookie_from_qt(cookie);
    // A noted rule wins over the one in the announced cookie.
    if (auto known = same_site_.find(key)) listed.same_site = *known;
    cookies.push_back(std::move(listed));
  }
  gio::report_later(std::move(done), Listed(std::move(cookies)));
}

// The result has one entry per cookie, in order, empty on success: three cookies with the second
// unnamed give an empty string, "add_cookie : not a valid cookie" and an empty string. One bad
// cookie does not stop the rest.
void QtCookieJar::add(std::vector<Cookie> cookies, AddDone done) {
  gio::assert_main_thread("cookies: add");
  std::vector<std::string> errors;
  for (const auto& cookie : cookies) {
    if (!profile_) {
      errors.push_back("add_cookie " + cookie.name + ": " + k_window_gone);
      continue;
    }
    QNetworkCookie qt = qt_from_cookie(cookie);
    if (cookie.name.empty() || qt.domain().isEmpty()) {
      errors.push_back("add_cookie " + cookie.name + ": not a valid cookie");
      continue;
    }
    profile_->cookieStore()->setCookie(qt, origin_of(qt));
    // The store takes it on its own thread and announces it later; the jar knows it now.
    QNetworkCookie kept = as_the_store_keeps(qt);
    auto key = key_of(kept);
    cookies_[key] = kept;
    // The last argument says the jar holds the cookie, which the line above has just made true.
    if (cookie.same_site != SameSite::unset) same_site_.note(key, cookie.same_site, true);
    errors.emplace_back();
  }
  gio::report_later(std::move(done), std::move(errors));
}

void QtCookieJar::remove(Cookie cookie, ResultDone done) {
  gio::assert_main_thread("cookies: remove");
  if (!profile_) {
    gio::report_later(std::move(done), Result(std::unexpected(k_window_gone)));
    return;
  }
  // The same defaults apply as when adding: a cookie given without a path is looked for under "/".
  QNetworkCookie qt = qt_from_cookie(cookie);
  profile_->cookieStore()->deleteCookie(qt, origin_of(qt));
  // The store deletes by address and name: the host's own cookie and the domain's alike.
  for (const auto& key : {key_of(qt), key_of(as_the_store_keeps(qt))}) {
    cookies_.erase(key);
    same_site_.forget(key);
  }
  gio::report_later(std::move(done), Result());
}

void QtCookieJar::clear_browsing_data(ResultDone done) {
  gio::assert_main_thread("cookies: clear");
  if (!profile_) {
    gio::report_later(std::move(done), Result(std::unexpected(k_window_gone)));
    return;
  }
  profile_->cookieStore()->deleteAllCookies();
  // Emptied here and not by the removal signals, so a list straight after finds no leftovers.
  cookies_.clear();
  same_site_.clear();
  profile_->clearHttpCache();
  profile_->clearAllVisitedLinks();
  gio::report_later(std::move(done), Result());
}

void QtCookieJar::learn(const std::vector<SameSiteNote>& notes) {
  for (const auto& note : notes) {
    Key key{note.name, note.domain, note.path};
    // A note may name a cookie the jar does not hold; it is passed on all the same, marked as not
    // held.
    same_site_.note(key, note.same_site, cookies_.contains(key));
  }
}

}  // namespace sonalto::platform::qt
