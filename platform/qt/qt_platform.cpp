#include "platform/qt/qt_platform.h"

#include <glib.h>

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QWebEngineUrlScheme>

#include "app/assets.h"
#include "platform/gio/desktop_services.h"
#include "platform/process.h"
#include "platform/qt/token_dialog.h"
#include "platform/qt/window.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::qt {
namespace {

gio::Toolkit qt_toolkit() {
  return {
      .make_application =
          [](const char* identifier, GApplicationFlags flags) {
            return g_application_new(identifier, flags);
          },
      .run_loop = [] { QApplication::exec(); },
      .launch_context = [] { return g_app_launch_context_new(); },
      .show_message =
          [](std::string_view title, std::string_view message) {
            auto* box = new QMessageBox(
                QMessageBox::Information,
                QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // A message box of Qt's own is modal; the window stays usable beside this one.
            box->setWindowModality(Qt::NonModal);
            box->show();
          },
      .show_failure =
          [](std::string_view title, std::string_view message) {
            QMessageBox box(
                QMessageBox::Critical,
                QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                QMessageBox::Ok);
            box.exec();
          },
      .has_theme_icon =
          [](const std::string& name) { return QIcon::hasThemeIcon(QString::fromStdString(name)); },
  };
}

// The program's own pages are served under their scheme to the program's pages only. Qt wants
// every scheme known before the first profile exists.
void register_asset_scheme() {
  QWebEngineUrlScheme scheme(QByteArray::fromStdString(std::string(app::k_asset_scheme)));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

QtPlatform::QtPlatform(int argc, char** argv, std::string identifier,
                       std::unique_ptr<QApplication> qt)
    : qt_(std::move(qt)),
      services_(std::make_unique<gio::DesktopServices>(
          argc, argv, std::move(identifier), qt_toolkit(), [] { QCoreApplication::exit(0); })),
      windows_(std::make_unique<QtWindowSystem>(services_->application(), services_->loop())),
      dialogs_(std::make_unique<QtDialogs>()) {}

QtPlatform::~QtPlatform() {
  dialogs_.reset();
  windows_.reset();
  // A window's view and profile go on the loop's next turn, which has already been: the engine
  // must see them go while the application is still there.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

platform::Platform QtPlatform::platform() {
  return services_->platform(*windows_, *dialogs_);
}

std::unique_ptr<QtPlatform> make_platform(int argc, char** argv, std::string identifier,
                                          const std::string& display_name) {
  g_set_prgname(identifier.c_str());
  g_set_application_name(display_name.c_str());
  // Qt ends the process with its own words where no display can be opened.
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland) && !g_getenv("QT_QPA_PLATFORM")) {
    fault(no_display_fault(x11 ? x11 : "", wayland ? wayland : ""));
  }
  // On a Wayland desktop, Wayland first, as GTK does; X where the compositor is missing.
  if (wayland && *wayland && !g_getenv("QT_QPA_PLATFORM")) {
    g_setenv("QT_QPA_PLATFORM", "wayland;xcb", TRUE);
  }
  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine lists its switches at start as information; only what goes wrong is worth a line.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  // The engine names the program's sound stream after the application. No display name: Qt
  // would add it to every window title, and the title is the page's.
  QCoreApplication::setApplicationName(QString::fromStdString(display_name));
  // The window class and the Wayland app id match the desktop entry's name, so docks group the
  // window under it. Qt keeps a reference to its arguments for its whole life.
  static std::string program = argc > 0 ? argv[0] : "sonalto";
  static std::string name_option = "-name";
  static std::string instance = identifier;
  static char* qt_argv[] = {program.data(), name_option.data(), instance.data(), nullptr};
  static int qt_argc = 3;
  auto qt = std::make_unique<QApplication>(qt_argc, qt_argv);
  QGuiApplication::setDesktopFileName(QString::fromStdString(identifier));
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt names the process after its binary; the desktop knows it by its identifier.
  g_set_prgname(identifier.c_str());
  return std::make_unique<QtPlatform>(argc, argv, std::move(identifier), std::move(qt));
}

}  // namespace sonalto::platform::qt
