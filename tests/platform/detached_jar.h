// What a jar whose window is gone answers, the same texts in both engines' jars.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cookie_jar.h"
#include "platform/gio/event_loop.h"

namespace sonalto::platform {

// Every operation's error texts, in order, after the loop has delivered them.
inline std::vector<std::string> detached_jar_texts(CookieJar& jar) {
  std::vector<std::string> texts;
  std::size_t answered = 0;
  auto note = [&](const auto& result) {
    ++answered;
    texts.push_back(result ? "" : result.error());
  };
  Cookie token;
  token.name = "token";
  token.value = "t";
  token.domain = ".example.com";
  Cookie pref;
  pref.name = "pref";
  pref.value = "p";
  jar.list(note);
  jar.add({token, pref}, [&](std::vector<std::string> errors) {
    ++answered;
    texts.insert(texts.end(), errors.begin(), errors.end());
  });
  jar.remove(token, note);
  jar.clear_browsing_data(note);
  while (answered < 4)
    g_main_context_iteration(nullptr, TRUE);
  return texts;
}

inline const std::vector<std::string> k_detached_jar_texts = {
    "the window has been destroyed",
    "add_cookie token: the window has been destroyed",
    "add_cookie pref: the window has been destroyed",
    "the window has been destroyed",
    "the window has been destroyed",
};

}  // namespace sonalto::platform
