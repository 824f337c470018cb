/*
 * Builds a tray icon from a spec and passes later changes on to it. GioTrayHost decodes the PNG,
 * repacks its pixels for the bus protocol and hands them, with the menu and callbacks, to a
 * StatusNotifier that the returned GioTrayIcon owns. The setters then check the thread and forward
 * to that notifier.
 */
#include "platform/gio/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gio/event_loop.h"
#include "platform/gio/gobject_util.h"

namespace sonalto::platform::gio {
namespace {

using namespace std::string_literals;

IconPixmap argb_pixmap(GdkPixbuf* source) {
  // Either branch yields a reference of our own, so the one unref at the end fits both. An image
  // without alpha gets an opaque channel, which makes four bytes per pixel certain below.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source)
                          ? GDK_PIXBUF(g_object_ref(source))
                          : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  IconPixmap pixmap;
  pixmap.width = gdk_pixbuf_get_width(pixbuf);
  pixmap.height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < pixmap.height; ++y) {
    for (int x = 0; x < pixmap.width; ++x) {
      // Rows may be padded, so the row offset uses the stride, not width * 4: with stride 64,
      // pixel x=3, y=2 starts at 2 * 64 + 3 * 4 = 140. Bytes 10, 20, 30, 255 (RGBA) go out as 255,
      // 10, 20, 30.
      const guchar* rgba = pixels + y * stride + x * 4;
      pixmap.argb.insert(pixmap.argb.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
    }
  }
  g_object_unref(pixbuf);
  return pixmap;
}

}  // namespace

void GioTrayIcon::set_menu(std::vector<TrayMenuItem> menu) {
  assert_main_thread("tray: set_menu");
  notifier_->set_menu(std::move(menu));
}

void GioTrayIcon::set_tooltip(std::string_view tooltip) {
  assert_main_thread("tray: set_tooltip");
  notifier_->set_tooltip(std::string(tooltip));
}

void GioTrayIcon::set_visible(bool visible) {
  assert_main_thread("tray: set_visible");
  notifier_->set_visible(visible);
}

std::expected<std::unique_ptr<TrayIcon>, std::string> GioTrayHost::create_tray_icon(
    TrayIconSpec spec) {
  assert_main_thread("create_tray_icon");
  GdkPixbuf* icon = pixbuf_from_png(spec.icon_png);
  if (!icon) return std::unexpected("the tray icon is not a PNG image"s);
  std::vector<IconPixmap> pixmaps{argb_pixmap(icon)};
  g_object_unref(icon);
  std::string icon_name =
      application_.toolkit().has_theme_icon(identifier_) ? identifier_ : std::string();
  // Null when neither an application name nor a program name has been set; the tooltip then serves
  // as the title.
  const char* title = g_get_application_name();
  // The notifier keeps its own reference to the bus, so the icon may outlive the application.
  auto notifier = std::make_unique<StatusNotifier>(
      application_.bus(), identifier_, title ? title : spec.tooltip, spec.tooltip, icon_name,
      std::move(pixmaps), std::move(spec.menu),
      StatusNotifier::Callbacks{std::move(spec.on_menu), std::move(spec.on_icon_event),
                                std::move(spec.on_shown_changed)});
  return std::make_unique<GioTrayIcon>(std::move(notifier));
}

}  // namespace sonalto::platform::gio
