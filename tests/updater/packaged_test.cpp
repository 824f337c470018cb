/*
 * Checks how a copy of the program is judged to belong to the package manager, first with a
 * stubbed database lookup and then with the real dpkg.
 */
#include "updater/packaged.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace sonalto::updater {
namespace {

TEST(Packaged, UsrOrTheDatabaseMakesACopyThePackageManagers) {
  struct Case {
    std::filesystem::path program;
    bool listed;
    bool packaged;
  };
  const Case cases[] = {
      {"/usr/bin/sonalto", false, true},
      {"/usr/lib/sonalto/sonalto", false, true},
      {"/usr/local/bin/sonalto", false, false},
      {"/usr/local/bin/sonalto", true, true},
      {"/usr/local/../bin/sonalto", false, true},
      {"/usrlocal/sonalto", false, false},
      {"/opt/sonalto/sonalto", false, false},
      {"/opt/sonalto/sonalto", true, true},
      {"/home/ann/.local/bin/sonalto", false, false},
  };
  // Paths are compared by whole components after "..": "/usr/local/../bin" counts as /usr/bin,
  // while "/usrlocal" is not under /usr. Below /usr/local and elsewhere the database answer
  // decides.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto listed = [&](const std::filesystem::path&) { return c.listed; };
    EXPECT_EQ(installed_by_package_manager(c.program, listed), c.packaged);
  }
}

TEST(Packaged, DpkgIsAskedAboutTheFileItself) {
  if (::access("/usr/bin/dpkg-query", X_OK) != 0) GTEST_SKIP() << "no dpkg here";
  EXPECT_TRUE(dpkg_lists("/usr/bin/dpkg-query"));
  EXPECT_FALSE(dpkg_lists("/nonexistent/sonalto"));
}

}  // namespace
}  // namespace sonalto::updater
