/*
 * Builds what a webview is made from: a web context with its storage and page scheme, the
 * settings, and the content manager with the injected scripts and the message channel. The
 * program's own pages are served from assets held in memory. Scripts for the program's world run
 * apart from the page's, after a transport script that captures the channel's handler. Each make_
 * function returns a new object whose reference passes to the caller.
 */
#include "platform/gtk/webview.h"

#include "platform/gtk/gl_renderer.h"

namespace sonalto::platform::gtk {
namespace {

// The program's own pages: a path below "<scheme>://app".
struct AssetTable {
  std::vector<Asset> assets;
};

// Paths must match exactly: "<scheme>://app/a.html" asks for "/a.html". Each request is finished
// on both ways out, with bytes or with an error, because the load would otherwise keep waiting.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<AssetTable*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  for (const auto& asset : table.assets) {
    if (asset.path == path) {
      // The stream borrows the asset's bytes and, with no destroy function, never frees them; they
      // must stay in place while it is read.
      GInputStream* stream = g_memory_input_stream_new_from_data(
          asset.bytes.data(), static_cast<gssize>(asset.bytes.size()), nullptr);
      webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset.bytes.size()),
                                       asset.mime_type.c_str());
      // The request holds its own reference to the stream, so this one can go.
      g_object_unref(stream);
      return;
    }
  }
  GError* error =
      g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", std::string(path).c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

WebKitWebContext* make_web_context(const WindowSpec& spec) {
  // The paths are kept in named strings because the calls below take bare pointers into them. A
  // data directory "/d" gives "/d/cache" and "/d/cookies.sqlite".
  auto data_dir = spec.data_directory.string();
  auto cache_dir = (spec.data_directory / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  auto cookie_file = (spec.data_directory / "cookies.sqlite").string();
  // WebKitGTK keeps cookies in memory only unless told otherwise, even with a data directory set.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager), cookie_file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data_manager);
  if (!spec.asset_scheme.empty()) {
    // The handler gets its own copy of the asset list, so `spec` need not outlive this call; the
    // last argument deletes the copy when the context is done with it.
    webkit_web_context_register_uri_scheme(
        context, spec.asset_scheme.c_str(), serve_asset, new AssetTable{spec.assets},
        [](gpointer data) { delete static_cast<AssetTable*>(data); });
    // Only the program's own pages may load them.
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(context), spec.asset_scheme.c_str());
  }
  return context;
}

WebKitSettings* make_settings(const WindowSpec& spec) {
  WebKitSettings* settings = webkit_settings_new();
  if (!spec.user_agent.empty()) webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
  apply_rendering_mode(settings);
  // The whole screen is not the page's to take: a request fails as the page expects it may.
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  return settings;
}

// TRUE ends the signal here with the denial given. FALSE leaves any other kind of request to later
// handlers and the engine's default.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // WebKit grants pointer lock when nobody answers, to any frame, with no notice.
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

// A null name means the page's own world to WebKit.
const char* world_name(ScriptWorld world) {
  return world == ScriptWorld::program ? k_program_world : nullptr;
}

// Run first in the program's world: the channel's handler, taken once at document start under a
// name of that world's own, before the page has any frame that could stand in for it by name.
constexpr const char* k_transport_script = R"js(
(function () {
  "use strict";
  if (window.self !== window.top || window.__sonaltoTransport) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.sonalto;
  if (!handler) return;
  Object.defineProperty(window, "__sonaltoTransport", {
    value: Object.freeze({ postMessage: function (text) { handler.postMessage(String(text)); } })
  });
})();
)js";

WebKitUserContentManager* make_user_content(const std::vector<UserScript>& scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Added before the caller's scripts, so it runs ahead of those that start at document start in
  // the same world. The two nulls are the allow and block lists: no address is filtered out.
  WebKitUserScript* transport = webkit_user_script_new_for_world(
      k_transport_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, k_program_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, transport);
  webkit_user_script_unref(transport);
  for (const auto& script : scripts) {
    std::string source(script.source);
    auto frames = script.frames == ScriptFrames::all ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                     : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    // The page's world shares its globals with the page's own scripts, while the program's world
    // sees the same document with globals of its own.
    WebKitUserScript* user_script =
        script.world == ScriptWorld::program
            ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               k_program_world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  // Registered in the program's world alone, so page scripts find no such handler in theirs. It is
  // in place before the manager is returned, and so before any page runs the transport script that
  // looks for it.
  webkit_user_content_manager_register_script_message_handler_in_world(content, k_channel_name,
                                                                       k_program_world);
  return content;
}

}  // namespace sonalto::platform::gtk
