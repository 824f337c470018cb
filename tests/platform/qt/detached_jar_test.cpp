// The jar once its window is gone.
#include <gtest/gtest.h>

#include "platform/qt/cookie_jar.h"
#include "tests/platform/detached_jar.h"

namespace sonalto::platform::qt {
namespace {

TEST(DetachedJar, EveryOperationSaysTheWindowIsGoneAsTheOtherEngineSays) {
  gio::GioEventLoop loop;
  QtCookieJar jar;
  EXPECT_EQ(detached_jar_texts(jar), k_detached_jar_texts);
}

}  // namespace
}  // namespace sonalto::platform::qt
