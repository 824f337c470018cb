// The webview's cookie jar over WebKit's cookie manager and website data manager.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/cookie_jar.h"

namespace sonalto::platform::gtk {

// The conversions between the jar's cookies and libsoup's; the caller frees a made SoupCookie
// with soup_cookie_free, and gets null for a cookie libsoup refuses.
Cookie cookie_from_soup(SoupCookie* soup);
SoupCookie* soup_from_cookie(const Cookie& cookie);

// Main thread only. Works on its window's website data until the window is gone; from then on
// every operation reports that.
class GtkCookieJar final : public CookieJar {
 public:
  void attach(WebKitWebsiteDataManager* manager) { manager_ = manager; }
  void detach() { manager_ = nullptr; }

  void list(CookiesDone done) override;
  void add(std::vector<Cookie> cookies, AddDone done) override;
  void remove(Cookie cookie, ResultDone done) override;
  void clear_browsing_data(ResultDone done) override;

 private:
  WebKitCookieManager* cookie_manager() const;

  // Not owned: the window's webview holds it.
  WebKitWebsiteDataManager* manager_ = nullptr;
};

}  // namespace sonalto::platform::gtk
