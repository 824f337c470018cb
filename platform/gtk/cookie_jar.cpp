#include "platform/gtk/cookie_jar.h"

#include <memory>

#include "platform/gio/event_loop.h"
#include "platform/gio/gobject_util.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::gtk {
namespace {

using namespace std::string_literals;

// Adds cookies one after another, each when the jar has taken the one before.
struct CookieBatch {
  WebKitCookieManager* manager = nullptr;
  std::vector<Cookie> cookies;
  // Holds one entry per cookie handled, empty for success, so its size is also the index of the
  // next cookie. Every path must therefore push exactly one entry. If libsoup refuses the second
  // of three cookies, the result is an empty entry, a soup_cookie_new message, and an empty entry.
  std::vector<std::string> errors;
  CookieJar::AddDone done;

  void next() {
    std::size_t index = errors.size();
    if (index == cookies.size()) {
      done(std::move(errors));
      g_object_unref(manager);
      delete this;
      return;
    }
    SoupCookie* soup = soup_from_cookie(cookies[index]);
    if (!soup) {
      errors.push_back("add_cookie " + cookies[index].name + ": not a valid cookie");
      next();
      return;
    }
    webkit_cookie_manager_add_cookie(
        manager, soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* batch = static_cast<CookieBatch*>(data);
          GError* error = nullptr;
          if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                      &error)) {
            batch->errors.emplace_back();
          } else {
            batch->errors.push_back("add_cookie " + batch->cookies[batch->errors.size()].name +
                                    ": " + gio::take_error(error));
          }
          batch->next();
        },
        this);
    soup_cookie_free(soup);
  }
};

// Hands a finished jar operation's outcome to the ResultDone waiting in `data`, and frees it.
void report_result(gpointer data, bool done, GError* error) {
  std::unique_ptr<CookieJar::ResultDone> callback(static_cast<CookieJar::ResultDone*>(data));
  if (done) {
    (*callback)({});
  } else {
    (*callback)(std::unexpected(gio::take_error(error)));
  }
}

}  // namespace

Cookie cookie_from_soup(SoupCookie* soup) {
  Cookie cookie;
  // std::string cannot be built from a null pointer, so a missing name or value becomes an empty
  // one.
  cookie.name = soup_cookie_get_name(soup) ? soup_cookie_get_name(soup) : "";
  cookie.value = soup_cookie_get_value(soup) ? soup_cookie_get_value(soup) : "";
  if (const char* domain = soup_cookie_get_domain(soup)) cookie.domain = domain;
  if (const char* path = soup_cookie_get_path(soup)) cookie.path = path;
  // A session cookie has no expiry date, and expires then stays unset; otherwise it is in Unix
  // seconds.
  if (GDateTime* expires = soup_cookie_get_expires(soup)) {
    cookie.expires = g_date_time_to_unix(expires);
  }
  switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_NONE:
      cookie.same_site = SameSite::none;
      break;
    case SOUP_SAME_SITE_POLICY_LAX:
      cookie.same_site = SameSite::lax;
      break;
    case SOUP_SAME_SITE_POLICY_STRICT:
      cookie.same_site = SameSite::strict;
      break;
  }
  cookie.secure = soup_cookie_get_secure(soup) != FALSE;
  cookie.http_only = soup_cookie_get_http_only(soup) != FALSE;
  return cookie;
}

SoupCookie* soup_from_cookie(const Cookie& cookie) {
  // The max age of -1 makes a session cookie; a known expiry is set separately below.
  SoupCookie* soup =
      soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.value_or("").c_str(),
                      cookie.path.value_or("/").c_str(), -1);
  if (!soup) return nullptr;
  if (cookie.expires) {
    // Null for a time outside the years GLib can represent; the cookie then stays a session
    // cookie.
    GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
    if (expires) {
      soup_cookie_set_expires(soup, expires);
      g_date_time_unref(expires);
    }
  }
  // A cookie that leaves these open is made Secure but not HttpOnly.
  soup_cookie_set_secure(soup, cookie.secure.value_or(true));
  soup_cookie_set_http_only(soup, cookie.http_only.value_or(false));
  switch (cookie.same_site) {
    case SameSite::none:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
      break;
    case SameSite::strict:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
      break;
    // An unset policy becomes Lax, so converting the result back with cookie_from_soup gives lax,
    // not unset.
    case SameSite::lax:
    case SameSite::unset:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
      break;
  }
  return soup;
}

WebKitCookieManager* GtkCookieJar::cookie_manager() const {
  return webkit_website_data_manager_get_cookie_manager(manager_);
}

void GtkCookieJar::list(CookiesDone done) {
  gio::assert_main_thread("cookies: list");
  if (!manager_) {
    gio::report_later(std::move(done), std::expected<std::vector<Cookie>, std::string>(
                                           std::unexpected(k_window_gone)));
    return;
  }
  webkit_cookie_manager_get_all_cookies(
      cookie_manager(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the callback allocated at the end of this call, so both the error return and
        // the normal one free it.
        std::unique_ptr<CookiesDone> callback(static_cast<CookiesDone*>(data));
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, &error);
        if (error) {
          (*callback)(std::unexpected(gio::take_error(error)));
          return;
        }
        std::vector<Cookie> cookies;
        for (GList* each = list; each; each = each->next) {
          cookies.push_back(cookie_from_soup(static_cast<SoupCookie*>(each->data)));
        }
        // The cookies have been copied into our own type, so the list and the SoupCookies in it
        // can go before the callback runs.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*callback)(std::move(cookies));
      },
      new CookiesDone(std::move(done)));
}

void GtkCookieJar::add(std::vector<Cookie> cookies, AddDone done) {
  gio::assert_main_thread("cookies: add");
  if (!manager_) {
    // One error per cookie in the order given, the same shape a batch reports, so a caller can
    // match results by position.
    std::vector<std::string> errors;
    for (const auto& cookie : cookies) {
      errors.push_back("add_cookie " + cookie.name + ": " + k_window_gone);
    }
    gio::report_later(std::move(done), std::move(errors));
    return;
  }
  // The batch holds its own reference to the cookie manager, because the window may go between two
  // cookies; next() drops it at the end.
  auto* batch = new CookieBatch{WEBKIT_COOKIE_MANAGER(g_object_ref(cookie_manager())),
                                std::move(cookies),
                                {},
                                std::move(done)};
  batch->next();
}

void GtkCookieJar::remove(Cookie cookie, ResultDone done) {
  gio::assert_main_thread("cookies: remove");
  if (!manager_) {
    gio::report_later(std::move(done), Result(std::unexpected(k_window_gone)));
    return;
  }
  // Uses the same conversion as add(), so a cookie without a path is looked for under "/" here
  // just as it was stored there.
  SoupCookie* soup = soup_from_cookie(cookie);
  if (!soup) {
    gio::report_later(std::move(done), Result(std::unexpected("not a valid cookie"s)));
    return;
  }
  webkit_cookie_manager_delete_cookie(
      cookie_manager(), soup, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        bool ok = webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                             &error);
        report_result(data, ok, error);
      },
      new ResultDone(std::move(done)));
  soup_cookie_free(soup);
}

void GtkCookieJar::clear_browsing_data(ResultDone done) {
  gio::assert_main_thread("cookies: clear");
  if (!manager_) {
    gio::report_later(std::move(done), Result(std::unexpected(k_window_gone)));
    return;
  }
  // A timespan of 0 clears data of any age, and the ALL mask reaches beyond cookies to caches and
  // site storage.
  webkit_website_data_manager_clear(
      manager_, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                           result, &error);
        report_result(data, ok, error);
      },
      new ResultDone(std::move(done)));
}

}  // namespace sonalto::platform::gtk
