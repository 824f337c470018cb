// Why the page's process ended, as Chromium's status says.
#include "platform/qt/process_end.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

TEST(ProcessEnd, ACrashAndAKillAreToldApartAndANormalEndIsNoEnd) {
  struct Case {
    QWebEnginePage::RenderProcessTerminationStatus status;
    // Empty when there is no failure to report, as after a normal exit.
    std::optional<WebProcessEnd> expected;
  };
  // Two statuses share one answer: an abnormal exit counts as a crash, just as a crash by signal
  // does, while a kill keeps its own value.
  const Case cases[] = {
      {QWebEnginePage::NormalTerminationStatus, std::nullopt},
      {QWebEnginePage::AbnormalTerminationStatus, WebProcessEnd::crashed},
      {QWebEnginePage::CrashedTerminationStatus, WebProcessEnd::crashed},
      {QWebEnginePage::KilledTerminationStatus, WebProcessEnd::killed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(process_end(c.status), c.expected) << int(c.status);
}

}  // namespace
}  // namespace sonalto::platform::qt
