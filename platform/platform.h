// Everything through which Sonalto reaches the desktop, one interface per concern. main() hands
// the program the build's engine platform (GTK with WebKitGTK, or Qt with QtWebEngine, each over
// the shared GIO and D-Bus parts); the unit tests hand it the in-memory ones.
#pragma once

#include "platform/application.h"
#include "platform/cookie_jar.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/http.h"
#include "platform/media.h"
#include "platform/network.h"
#include "platform/secret_store.h"
#include "platform/token_dialog.h"
#include "platform/tray_icon.h"
#include "platform/window.h"

namespace sonalto::platform {

struct Platform {
  Application& application;
  EventLoop& loop;
  WindowSystem& windows;
  TrayHost& tray;
  Desktop& desktop;
  Http& http;
  Media& media;
  NetworkMonitor& network;
  SecretStore& secrets;
  Dialogs& dialogs;
};

}  // namespace sonalto::platform
