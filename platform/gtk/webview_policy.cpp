#include "platform/gtk/webview_policy.h"

namespace sonalto::platform::gtk {
namespace {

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

gboolean decide_policy(const WindowHandlers& handlers, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decide_response(handlers, decision);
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
