/*
 * Fetches one HTTPS address with a blocking libsoup exchange and returns the status and body, or
 * an error text. get checks the address and owns the session and message; fetch borrows both,
 * sends the request and reads the body in chunks under a size limit and a deadline.
 */
#include "platform/gtk/http.h"

#include <libsoup/soup.h>

#include "platform/gtk/gobject_util.h"

namespace sonalto::platform::gtk {
namespace {

std::expected<HttpResponse, std::string> fetch(SoupSession* session, SoupMessage* message,
                                               const HttpRequest& request,
                                               std::chrono::steady_clock::time_point deadline) {
  GError* error = nullptr;
  GInputStream* stream = soup_session_send(session, message, nullptr, &error);
  if (!stream) return std::unexpected(take_error(error));
  HttpResponse response;
  std::string failure;
  // A redirect must not take us off HTTPS.
  if (g_strcmp0(g_uri_get_scheme(soup_message_get_uri(message)), "https") != 0) {
    // The message now carries the address libsoup ended on after following redirects. A failure
    // set here keeps the read loop below from starting, so the body is not read.
    failure = "redirected away from https";
  }
  // A 404 or 500 is still a response and not an error; the caller has to look at the status.
  response.status = static_cast<int>(soup_message_get_status(message));
  goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(message));
  // Left alone when the server gives no length, as with a chunked body.
  if (length > 0) response.content_length = static_cast<std::size_t>(length);
  char buffer[65536];
  while (failure.empty()) {
    gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (read < 0) {
      failure = take_error(error);
      break;
    }
    if (read == 0) break;
    response.body.append(buffer, static_cast<std::size_t>(read));
    // Zero means no limit, and a body of exactly the limit passes. With 100000, two full chunks
    // make 131072 bytes and the fetch fails.
    if (request.max_bytes && response.body.size() > request.max_bytes) {
      failure = "the response is larger than " + std::to_string(request.max_bytes) + " bytes";
    } else if (std::chrono::steady_clock::now() > deadline) {
      failure = "timed out after " + std::to_string(request.timeout.count()) + " s";
    }
  }
  g_input_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!failure.empty()) return std::unexpected(failure);
  return response;
}

}  // namespace

std::expected<HttpResponse, std::string> GtkHttp::get(const HttpRequest& request) {
  if (!request.url.starts_with("https://")) {
    return std::unexpected("only https addresses are fetched: " + request.url);
  }
  auto deadline = std::chrono::steady_clock::now() + request.timeout;
  SoupSession* session =
      soup_session_new_with_options("timeout", static_cast<guint>(request.timeout.count()),
                                    "user-agent", request.user_agent.c_str(), nullptr);
  SoupMessage* message = soup_message_new("GET", request.url.c_str());
  // libsoup returns null for an address it cannot parse.
  if (!message) {
    g_object_unref(session);
    return std::unexpected("not a valid address: " + request.url);
  }
  if (!request.accept.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(message), "Accept",
                                 request.accept.c_str());
  }
  std::expected<HttpResponse, std::string> outcome = fetch(session, message, request, deadline);
  g_object_unref(message);
  g_object_unref(session);
  return outcome;
}

}  // namespace sonalto::platform::gtk
