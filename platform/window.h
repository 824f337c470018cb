// A top-level window holding one webview, and how it reports what happens in it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_jar.h"
#include "platform/event_loop.h"
#include "platform/window_place.h"

namespace sonalto::platform {

enum class ScriptFrames { all, top_only };

// Where a script runs: beside the page's own scripts, or in a world of the program's own that
// shares the page's document but none of its script objects. Only the program's world can post
// on the private channel.
enum class ScriptWorld { page, program };

struct UserScript {
  std::string_view source;
  ScriptFrames frames = ScriptFrames::all;
  ScriptWorld world = ScriptWorld::program;
};

// The main frame's loads. A failed load reports on_load_failed and no `finished`; a redirect
// names the address the load moved to; `committed` says the server answered and its page now
// takes the place of the old one.
enum class LoadEvent { started, redirected, committed, finished };

// Why the main frame's page did not load.
enum class LoadFailureKind {
  cancelled,  // another load, a policy or a download took its place: nothing failed
  name_not_resolved,
  refused,
  unreachable,  // no route to the host, or no network
  timed_out,
  certificate,  // the server's certificate was not trusted; the page is never shown anyway
  http_status,  // the server answered the page with a server error (5xx)
  other,
};

// Why the engine's process that draws and runs the page ended. `killed`: by a signal, where the
// engine can tell that from a crash (WebKit cannot, and calls it a crash).
enum class WebProcessEnd { crashed, killed, out_of_memory, ended_by_engine };

struct LoadFailure {
  std::string url;
  LoadFailureKind kind = LoadFailureKind::other;
  int http_status = 0;
  std::string detail;  // the engine's words, for the diagnostic line
};

// A key pressed in the window, before the page sees it. `keysym` is the X keysym of the key
// with the modifiers applied ("r" 0x72, "R" 0x52, F5 0xffc2).
struct KeyChord {
  std::uint32_t keysym = 0;
  bool ctrl = false, shift = false, alt = false, super = false;
};

// A turn of the mouse wheel over the page; `dy` below zero is away from the user (up).
struct WheelTurn {
  double dy = 0;
  bool ctrl = false, shift = false, alt = false;
};

// A primary- or secondary-button press on the webview, in widget pixels.
struct PointerPress {
  double x = 0;
  double y = 0;
  int width = 0;
  int height = 0;
  bool secondary = false;
  bool double_click = false;
  bool maximized = false;
};

enum class ResizeEdge { north_west, north, north_east, west, east, south_west, south, south_east };

// What the window does with a press: leave it to the page, move the window, toggle maximise, or
// resize from an edge.
struct PointerAction {
  // window_menu: the window manager's menu for the window, or nothing where it offers none.
  enum class Kind { page, move, toggle_maximize, resize, window_menu } kind = Kind::page;
  ResizeEdge edge = ResizeEdge::north;
};

// A link the user activated in a page, as the webview reports it before acting on it.
struct LinkActivation {
  std::string url;
  bool new_window = false;  // the link asked for a new window (target "_blank")
  int button = 1;
  bool ctrl = false, shift = false, alt = false, meta = false;
  // The user's own click, not one a script made.
  bool user_gesture = false;
  // The link is in the page's top frame, as far as the engine tells.
  bool top_frame = false;
};

// The main frame is about to load another page.
struct MainFrameRequest {
  std::string url;
  // The page the top frame shows now.
  std::string page_url;
  // The origin ("https://host[:port]", or "null" for one that cannot be named) of the document
  // that started the load when that is not the top frame's page; empty when the top frame's
  // page, the user (a typed address, a reload, back) or the program started it.
  std::string initiator;
};

// Which frame a download came from, as far as the engine tells.
enum class DownloadFrame { top, sub, unknown };

// A download the page is about to start.
struct DownloadStart {
  std::string url;
  // The page the top frame shows, and which of its loads: a page loaded again counts anew.
  std::string page_url;
  std::uint64_t page = 0;
  // The user's own click or key started it, not a script.
  bool user_gesture = false;
  DownloadFrame frame = DownloadFrame::unknown;
};

// What the window tells and asks its owner, on the main thread. The reports (the handlers that
// return nothing) arrive on a fresh turn of the loop, never from inside the engine's callback,
// and none once the window is destroyed (window_delivery.h); only a load's start is told at
// once. The questions are asked at once, while the engine waits, and may not act on the window.
struct WindowHandlers {
  std::function<void(LoadEvent, const std::string& url)> on_page_load;
  std::function<void(const LoadFailure&)> on_load_failed;
  // The page's process ended: the view keeps its last frame and runs nothing until a page is
  // loaded again.
  std::function<void(WebProcessEnd)> on_web_process_ended;
  // Each returns true when the input is the program's (the page then never sees it); what the
  // program does with it comes as on_key_taken or on_wheel_taken.
  std::function<bool(const KeyChord&)> on_key_press;
  std::function<bool(const WheelTurn&)> on_wheel;
  std::function<void(const KeyChord&)> on_key_taken;
  std::function<void(const WheelTurn&)> on_wheel_taken;
  // Returns true to let the navigation of the main frame go ahead.
  std::function<bool(const std::string& url)> on_navigation;
  // Returns true to let the main frame load the page; asked once the engine knows who started
  // the load.
  std::function<bool(const MainFrameRequest&)> on_main_frame_request;
  // The webview never opens a window itself; this decides what happens instead.
  std::function<void(const std::string& url)> on_new_window;
  // Returns true when the link was handled outside the page (the webview then drops it).
  std::function<bool(const LinkActivation&)> on_link_activation;
  std::function<PointerAction(const PointerPress&)> on_pointer_press;
  // Any mouse button was pressed on the webview, before the page sees it.
  std::function<void()> on_button_press;
  // Returns true to keep the window open (the owner hides it instead).
  std::function<bool()> on_close_requested;
  std::function<void(bool focused)> on_focus_changed;
  // The window was maximised, or restored from maximised, by whatever means.
  std::function<void(bool maximized)> on_maximized_changed;
  // A download is about to start; false refuses it before anything is written.
  std::function<bool(const DownloadStart&)> on_download_started;
  // Where a download goes, given the name the server or page proposed; none cancels it.
  std::function<std::optional<std::filesystem::path>(const std::string& proposed,
                                                     const std::string& url)>
      on_download_requested;
  // The download ended; the path is where it went, when it got that far.
  std::function<void(const std::optional<std::filesystem::path>& path, bool success)>
      on_download_finished;
  // The page started or stopped making sound.
  std::function<void(bool playing)> on_playing_audio_changed;
  // A message a script in the program's world posted on the private channel: JSON text, as
  // the script wrote it.
  std::function<void(std::string_view message)> on_page_message;
};

struct Rgba {
  std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

// A file of the program's own, served to the webview from its own URI scheme.
struct Asset {
  std::string path;  // "/index.html"
  std::string_view bytes;
  std::string mime_type;
};

// The window starts hidden (command(show) shows it) and can be resized. Its size is the wanted
// one, made smaller where the screen's work area (the screen less its panels) is smaller.
struct WindowSpec {
  std::string title;
  std::string initial_url;
  int width = 800;
  int height = 600;
  // Where the window was last run, put back inside today's monitors; it then replaces
  // width and height.
  std::optional<WindowPlace> place;
  bool decorations = true;
  std::string user_agent;
  // The webview's profile: cache, storage and its own cookie jar.
  std::filesystem::path data_directory;
  std::vector<UserScript> scripts;
  std::string_view icon_png;
  // Served under asset_scheme "://app" + path; pages of other origins cannot load them.
  std::string asset_scheme;
  std::vector<Asset> assets;
  Rgba background;
  WindowHandlers handlers;
};

// Window operations that take no argument. Hiding keeps the window's place and size, and showing
// puts it back there.
enum class WindowCommand {
  show,
  hide,
  minimize,
  unminimize,
  maximize,
  unmaximize,
  present,
  focus,
  destroy,
};

// Main thread only. Once the window is destroyed every operation fails or does nothing. The
// getters answer from what the window last heard from its engine or was told itself, never by
// asking the engine and waiting, so an engine in another process can answer them too.
class Window {
 public:
  using TruthDone = std::function<void(std::expected<bool, std::string>)>;

  virtual ~Window() = default;

  virtual bool exists() const = 0;
  virtual void command(WindowCommand command) = 0;
  // Downloads under way are cancelled and what they wrote removed: the program is ending.
  virtual void cancel_downloads() = 0;
  // The window's title, as the task bar and the window switcher show it.
  virtual void set_title(std::string_view title) = 0;
  virtual bool is_maximized() const = 0;
  // Where the window is, for the next run to put it back; nothing once it is destroyed.
  virtual std::optional<WindowPlace> place() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_decorations(bool on) = 0;
  // Translucency of the whole window; fails where the screen cannot blend windows.
  virtual Result set_native_opacity(double opacity) = 0;

  virtual void navigate(std::string_view url) = 0;
  virtual void reload(bool bypass_cache) = 0;
  // The page's zoom, 1.0 for its own size.
  virtual double zoom() const = 0;
  virtual void set_zoom(double zoom) = 0;
  // Fire and forget: the result and any script error are dropped.
  virtual void evaluate_script(std::string_view source, ScriptWorld world) = 0;
  // Runs the body of an async function in the page's world; `done` gets whether it returned
  // true.
  virtual void call_async_script(std::string_view body, TruthDone done) = 0;
  // Whether the page is making sound now.
  virtual bool is_playing_audio() const = 0;
  // Ends the process that runs the page, for a page that answers nothing any more; the view
  // then reports on_web_process_ended as for a crash.
  virtual void end_page_process() = 0;

  virtual CookieJar& cookies() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) = 0;
};

}  // namespace sonalto::platform
