#include "platform/gtk/webview_policy.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/gtk/webview.h"

namespace sonalto::platform::gtk {
namespace {

constexpr std::size_t k_remembered_navigations = 16;

// Run in the program's world of the top page: the origin of the frame of another origin that
// holds the focus ("null" when it cannot be named), or nothing; then the page's address.
constexpr std::string_view k_focused_frame_script = R"js(
(function () {
  var doc = document, focused = doc.activeElement, frame = "";
  while (focused && (focused.tagName === "IFRAME" || focused.tagName === "FRAME")) {
    var inner = null;
    try { inner = focused.contentDocument; } catch (e) {}
    if (!inner) {
      frame = "null";
      try {
        var named = new URL(focused.src, doc.baseURI).origin;
        if (named !== location.origin) frame = named;
      } catch (e) {}
      break;
    }
    doc = inner;
    focused = doc.activeElement;
  }
  return frame + "\n" + location.href;
})()
)js";

struct PendingResponse {
  WebKitPolicyDecision* decision;
  std::function<bool(const MainFrameRequest&)> ask;
  std::string url;
};

void on_focused_frame(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingResponse> pending(static_cast<PendingResponse*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  MainFrameRequest request;
  request.url = pending->url;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::string answer = text ? text : "";
    g_free(text);
    auto split = answer.find('\n');
    request.initiator = answer.substr(0, split);
    if (split != std::string::npos) request.page_url = answer.substr(split + 1);
  } else {
    // Nothing to judge by: taken as a frame's, as the safe side.
    request.initiator = "null";
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (pending->ask(request)) {
    webkit_policy_decision_use(pending->decision);
  } else {
    webkit_policy_decision_ignore(pending->decision);
  }
  g_object_unref(pending->decision);
}

// A page to show in the main frame, after the user's gesture: its decision waits for where the
// focus was. Downloads go their own way and are judged as downloads.
gboolean decide_main_frame_response(const WindowHandlers& handlers, WebKitWebView* view,
                                    const NavigationGestures& gestures,
                                    WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!handlers.on_main_frame_request ||
      !webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
      !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    return FALSE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers) {
    char* disposition = nullptr;
    bool attachment =
        soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
        disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    if (attachment) return FALSE;
  }
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  std::string url = uri ? uri : "";
  if (!gestures.had_gesture(url)) return FALSE;
  auto* pending = new PendingResponse{WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                      handlers.on_main_frame_request, url};
  webkit_web_view_evaluate_javascript(view, k_focused_frame_script.data(),
                                      static_cast<gssize>(k_focused_frame_script.size()),
                                      k_program_world, nullptr, nullptr, on_focused_frame, pending);
  return TRUE;
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

LinkActivation link_activation(WebKitNavigationAction* action, std::string url, bool new_window) {
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  LinkActivation link;
  link.url = std::move(url);
  link.new_window = new_window;
  link.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  link.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  link.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  link.alt = (modifiers & GDK_MOD1_MASK) != 0;
  link.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  link.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  // The engine names only a frame the link targets by name (target "_blank", a named frame);
  // it does not say whether a link without one sits in a subframe. A named target is never
  // the top frame, so only a link naming none is taken for it.
  const char* frame = webkit_navigation_action_get_frame_name(action);
  link.top_frame = !new_window && (frame == nullptr || *frame == '\0');
  return link;
}

// A server error in place of the page is a failed load: its body is never shown.
gboolean decide_response(const WindowHandlers& handlers, WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!handlers.on_load_failed ||
      !webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    return FALSE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  guint status = webkit_uri_response_get_status_code(response);
  if (status < 500 || status > 599) return FALSE;
  LoadFailure failure;
  const char* uri = webkit_uri_response_get_uri(response);
  failure.url = uri ? uri : "";
  failure.kind = LoadFailureKind::http_status;
  failure.http_status = static_cast<int>(status);
  failure.detail = "HTTP " + std::to_string(status);
  webkit_policy_decision_ignore(decision);
  handlers.on_load_failed(failure);
  return TRUE;
}

}  // namespace

void NavigationGestures::saw(std::string url, bool user_gesture) {
  recent_.emplace_back(std::move(url), user_gesture);
  if (recent_.size() > k_remembered_navigations) recent_.pop_front();
}

bool NavigationGestures::had_gesture(std::string_view url) const {
  for (auto seen = recent_.rbegin(); seen != recent_.rend(); ++seen) {
    if (seen->first == url) return seen->second;
  }
  return false;
}

gboolean decide_policy(const WindowHandlers& handlers, WebKitWebView* view,
                       NavigationGestures& gestures, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return decide_response(handlers, decision) ||
           decide_main_frame_response(handlers, view, gestures, decision);
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string url = request_uri(action);
  if (handlers.on_link_activation &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      handlers.on_link_activation(link_activation(action, url, new_window))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (new_window) {
    webkit_policy_decision_ignore(decision);
    if (handlers.on_new_window) handlers.on_new_window(url);
    return TRUE;
  }
  gestures.saw(url, webkit_navigation_action_is_user_gesture(action) != FALSE);
  bool allow = !handlers.on_navigation || handlers.on_navigation(url);
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The pop-up blocker stays on, so only opens that follow a user's click get this far.
GtkWidget* new_view_requested(const WindowHandlers& handlers, WebKitNavigationAction* action) {
  if (handlers.on_new_window) handlers.on_new_window(request_uri(action));
  return nullptr;
}

}  // namespace sonalto::platform::gtk
