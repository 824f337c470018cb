#include "platform/qt/process_end.h"

namespace sonalto::platform::qt {

std::optional<WebProcessEnd> process_end(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return std::nullopt;
    // A signal from outside or from the engine; on Linux also the kernel's out-of-memory killer,
    // which Chromium cannot tell from the others.
    case QWebEnginePage::KilledTerminationStatus:
      return WebProcessEnd::killed;
    case QWebEnginePage::AbnormalTerminationStatus:
    case QWebEnginePage::CrashedTerminationStatus:
      break;
  }
  return WebProcessEnd::crashed;
}

}  // namespace sonalto::platform::qt
