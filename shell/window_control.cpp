#include "shell/window_control.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/process.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::WindowCommand;

std::string format_opacity(double opacity) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, opacity).ptr;
  return std::string(buffer, end);
}

}  // namespace

void WindowControl::show() {
  if (!window_.exists()) return;
  const auto& settings = settings_.get();
  window_.command(WindowCommand::unminimize);
  window_.command(WindowCommand::show);
  window_.command(WindowCommand::present);
  // Raise above everything once, then drop the topmost state unless the user wants it kept.
  if (!settings.always_on_top) window_.set_always_on_top(true);
  window_.command(WindowCommand::focus);
  // Dropped twice, as Sonalto always has; a second drop where the first took changes nothing.
  if (!settings.always_on_top) {
    window_.set_always_on_top(false);
    window_.set_always_on_top(false);
    // A window manager may put a window leaving the topmost layer anywhere in the normal one
    // (openbox puts it back under the others): in front again.
    window_.command(WindowCommand::present);
  }
  // A screen that cannot blend windows shows it opaque; the page fallback is not needed here.
  (void)window_.set_native_opacity(std::clamp(settings.opacity, 0.0, 1.0));
  shown_once_ = true;
  withdrawn_ = false;
}

void WindowControl::hide() {
  if (!window_.exists()) return;
  if (!tray_shown_) {
    window_.command(WindowCommand::minimize);
    return;
  }
  window_.command(WindowCommand::hide);
  withdrawn_ = true;
}

void WindowControl::on_tray_shown(bool shown) {
  tray_shown_ = shown;
  if (shown || !withdrawn_ || !window_.exists()) return;
  log_line("[tray] no tray shows the icon: the window is minimised instead of hidden");
  // Minimised first, so that it maps straight into the taskbar.
  window_.command(WindowCommand::minimize);
  window_.command(WindowCommand::show);
  withdrawn_ = false;
}

void WindowControl::set_always_on_top(bool on) {
  if (window_.exists()) window_.set_always_on_top(on);
}

std::string opacity_script(std::optional<double> page_opacity) {
  std::string value = page_opacity ? format_opacity(*page_opacity) : "";
  return "document.documentElement.style.opacity = '" + value + "';";
}

void WindowControl::apply_opacity(double opacity) {
  if (!window_.exists()) return;
  opacity = std::clamp(opacity, 0.0, 1.0);
  bool native = window_.set_native_opacity(opacity).has_value();
  // Where the window cannot be translucent, the page fades instead.
  window_.evaluate_script(opacity_script(native ? std::nullopt : std::optional(opacity)),
                          platform::ScriptWorld::program);
}

bool WindowControl::started_minimised() const {
  return start_minimised_argument_;
}

void WindowControl::apply_initial_state() {
  const auto& settings = settings_.get();
  set_always_on_top(settings.always_on_top);
  apply_opacity(settings.opacity);
  if (std::exchange(initial_state_applied_, true) || started_minimised()) return;
  show();
}

void WindowControl::on_page_finished() {
  if (started_minimised() || shown_once_) return;
  show();
}

}  // namespace sonalto::shell
