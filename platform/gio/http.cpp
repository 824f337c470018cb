/*
 * Sends an HTTPS request and blocks the calling thread until the response is complete, while
 * libsoup's asynchronous calls run on a main context private to that exchange. https_get checks
 * the address and hands it to an Exchange, whose follow loops over the redirect chain: send gets a
 * response head, then either the target is checked for another turn or read_body collects the
 * body. await blocks on an asynchronous call by iterating the context until its callback has run.
 * Deadline and stop fire during those iterations, set flags and cancel the current request; run
 * then words the error.
 */
#include "platform/gio/http.h"

#include <libsoup/soup.h>

#include <chrono>

#include "platform/gio/gobject_util.h"

namespace sonalto::platform::gio {
namespace {

bool is_https(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 && host && *host;
}

std::string text_of(GUri* uri) {
  char* text = g_uri_to_string(uri);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

constexpr std::string_view k_stopped = "stopped: the program is ending";

// As libsoup reads them; the flags are an int in its header.
constexpr GUriFlags k_uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool is_redirect(guint status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND ||
         status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_TEMPORARY_REDIRECT ||
         status == SOUP_STATUS_PERMANENT_REDIRECT;
}

// One exchange on a main context of its own: libsoup's callbacks and the deadline's timer run
// there, and the thread that asked waits in that context's poll and nowhere else.
class Exchange {
 public:
  Exchange(const HttpRequest& request, GCancellable* stop)
      : request_(request), context_(g_main_context_new()) {
    // GIO delivers an asynchronous result to the context that was the thread's default when the
    // call began, so this comes before the session and the first request. The destructor must pop
    // it on the same thread.
    g_main_context_push_thread_default(context_);
    // The session is made here so that it belongs to this context.
    session_ = soup_session_new_with_options("user-agent", request.user_agent.c_str(), nullptr);
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout);
    // Started once per exchange and not per request, so redirects share the one allowance.
    deadline_ = g_timeout_source_new(static_cast<guint>(milliseconds.count()));
    g_source_set_callback(deadline_, on_deadline, this, nullptr);
    g_source_attach(deadline_, context_);
    // The stop arrives from another thread; it is acted on here, in this context.
    if (stop) {
      stop_ = g_cancellable_source_new(stop);
      g_source_set_callback(stop_, G_SOURCE_FUNC(on_stop), this, nullptr);
      g_source_attach(stop_, context_);
      // A stop cancelled beforehand is noted at once, so run returns before anything is sent.
      stopped_ = g_cancellable_is_cancelled(stop);
    }
  }

  // Both sources hold a bare pointer to this object and go first. The loop then runs what the
  // aborted session still has queued, without blocking, while the context is still the thread's
  // default.
  ~Exchange() {
    g_source_destroy(deadline_);
    g_source_unref(deadline_);
    if (stop_) {
      g_source_destroy(stop_);
      g_source_unref(stop_);
    }
    soup_session_abort(session_);
    g_object_unref(session_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  std::expected<HttpResponse, std::string> run(GUri* start) {
    if (stopped_) return std::unexpected(std::string(k_stopped));
    auto outcome = follow(start);
    // Tested before the deadline because on_stop sets timed_out_ as well. A response that was
    // completed is returned even if either flag was set meanwhile.
    if (!outcome && stopped_) return std::unexpected(std::string(k_stopped));
    if (!outcome && timed_out_) {
      return std::unexpected("timed out after " + std::to_string(request_.timeout.count()) + " s");
    }
    return outcome;
  }

 private:
  // Each request of the chain has its own cancellable, so that one left behind can be dropped
  // without touching the next; the deadline cancels whichever is current.
  struct Hop {
    SoupMessage* message = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* stream = nullptr;
  };

  static gboolean on_stop(GCancellable*, gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    self->stopped_ = true;
    self->timed_out_ = true;  // ends the redirect chain too
    if (self->current_) g_cancellable_cancel(self->current_);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_deadline(gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    self->timed_out_ = true;
    // Between two requests current_ is null; the flag alone then ends the chain at follow's next
    // turn.
    if (self->current_) g_cancellable_cancel(self->current_);
    return G_SOURCE_REMOVE;
  }

  // GIO keeps the result alive just for the callback, so a reference is taken. Storing it through
  // data is what ends await's loop.
  static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
  }

  // Runs this context until the operation `start` began reports; the caller unrefs the result.
  template <class Start>
  GAsyncResult* await(Start&& start) {
    // The callback writes to this local variable, so the loop must not be left before the
    // operation has reported, even when it was cancelled.
    GAsyncResult* result = nullptr;
    start(&Exchange::on_ready, static_cast<gpointer>(&result));
    while (!result)
      g_main_context_iteration(context_, TRUE);
    return result;
  }

  // Drops a request: cancelled first, so that closing its body never waits for the rest of it.
  void drop(Hop& hop) {
    g_cancellable_cancel(hop.cancellable);
    if (hop.stream) {
      GAsyncResult* closed = await([&](GAsyncReadyCallback done, gpointer data) {
        g_input_stream_close_async(hop.stream, G_PRIORITY_DEFAULT, hop.cancellable, done, data);
      });
      (void)g_input_stream_close_finish(hop.stream, closed, nullptr);
      g_object_unref(closed);
      g_object_unref(hop.stream);
    }
    if (hop.message) g_object_unref(hop.message);
    // The deadline may still fire after this request is gone, and must not find a pointer to a
    // released cancellable.
    if (current_ == hop.cancellable) current_ = nullptr;
    g_object_unref(hop.cancellable);
  }

  std::expected<HttpResponse, std::string> follow(GUri* start) {
    GUri* uri = g_uri_ref(start);
    for (int redirects = 0;; ++redirects) {
      // Catches a deadline or stop that fired while the previous request was being dropped, when
      // there was no longer a call to fail.
      if (timed_out_) {
        g_uri_unref(uri);
        return std::unexpected(std::string("timed out"));
      }
      Hop hop;
      current_ = hop.cancellable;
      auto sent = send(hop, uri);
      if (!sent) {
        drop(hop);
        g_uri_unref(uri);
        return std::unexpected(sent.error());
      }
      const guint status = soup_message_get_status(hop.message);
      const char* location =
          soup_message_headers_get_one(soup_message_get_response_headers(hop.message), "Location");
      // A redirect without a Location, or one that answers a method other than GET, goes back to
      // the caller as an ordinary response with its 3xx status.
      if (!is_redirect(status) || !location || request_.method != "GET") {
        auto response = read_body(hop, status);
        drop(hop);
        g_uri_unref(uri);
        return response;
      }
      // The next address is checked before anything is sent to it.
      GError* error = nullptr;
      // A relative Location such as "/b" is resolved against the current address. This comes
      // before drop because location points into the message's own headers.
      GUri* next = g_uri_parse_relative(uri, location, k_uri_flags, &error);
      drop(hop);
      g_uri_unref(uri);
      if (!next) return std::unexpected("a redirect to an invalid address: " + take_error(error));
      if (!is_https(next)) {
        std::string target = text_of(next);
        g_uri_unref(next);
        return std::unexpected("redirected away from https: " + target);
      }
      // The count is 0 at the first response, so the fifth redirect arrives with 4 and is
      // followed, and the sixth arrives with 5 and is refused.
      if (redirects == k_max_redirects) {
        g_uri_unref(next);
        return std::unexpected("too many redirects (more than " + std::to_string(k_max_redirects) +
                               ")");
      }
      uri = next;
    }
  }

  std::expected<void, std::string> send(Hop& hop, GUri* uri) {
    hop.message = soup_message_new_from_uri(request_.method.c_str(), uri);
    // Keeps libsoup from following redirects itself, which would bypass the checks in follow.
    soup_message_add_flags(hop.message, SOUP_MESSAGE_NO_REDIRECT);
    auto* headers = soup_message_get_request_headers(hop.message);
    if (!request_.accept.empty()) {
      soup_message_headers_replace(headers, "Accept", request_.accept.c_str());
    }
    // Applied after Accept and with replace, so an entry of the same name in headers wins.
    for (const auto& [name, value] : request_.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // A method other than GET gets a body even when it is empty.
    if (!request_.body.empty() || request_.method != "GET") {
      GBytes* body = g_bytes_new(request_.body.data(), request_.body.size());
      soup_message_set_request_body_from_bytes(
          hop.message, request_.content_type.empty() ? nullptr : request_.content_type.c_str(),
          body);
      g_bytes_unref(body);
    }
    GAsyncResult* sent = await([&](GAsyncReadyCallback done, gpointer data) {
      soup_session_send_async(session_, hop.message, G_PRIORITY_DEFAULT, hop.cancellable, done,
                              data);
    });
    GError* error = nullptr;
    hop.stream = soup_session_send_finish(session_, sent, &error);
    g_object_unref(sent);
    if (!hop.stream) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<HttpResponse, std::string> read_body(Hop& hop, guint status) {
    HttpResponse response;
    response.status = static_cast<int>(status);
    goffset length =
        soup_message_headers_get_content_length(soup_message_get_response_headers(hop.message));
    // libsoup answers 0 both for a missing length and for a declared length of zero, so
    // content_length stays unset for either.
    if (length > 0) response.content_length = static_cast<std::size_t>(length);
    soup_message_headers_foreach(
        soup_message_get_response_headers(hop.message),
        [](const char* name, const char* value, gpointer data) {
          auto& headers = *static_cast<std::map<std::string, std::string>*>(data);
          char* lower = g_ascii_strdown(name, -1);
          // Names are lowered so that lookups need one spelling. Repeated headers are joined: "a"
          // followed by "b" under the same name becomes "a, b".
          auto& kept = headers[lower];
          g_free(lower);
          kept += (kept.empty() ? "" : ", ") + std::string(value);
        },
        &response.headers);
    auto too_large = [&] {
      return std::unexpected("the response is larger than " + std::to_string(request_.max_bytes) +
                             " bytes");
    };
    // Refuses by the declared length before reading any of the body; a max_bytes of 0 means no
    // limit.
    if (request_.max_bytes && response.content_length &&
        *response.content_length > request_.max_bytes) {
      return too_large();
    }
    std::string buffer(64 * 1024, '\0');
    while (true) {
      GAsyncResult* done = await([&](GAsyncReadyCallback ready, gpointer data) {
        g_input_stream_read_async(hop.stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                                  hop.cancellable, ready, data);
      });
      GError* error = nullptr;
      gssize read = g_input_stream_read_finish(hop.stream, done, &error);
      g_object_unref(done);
      if (read < 0) return std::unexpected(take_error(error));
      if (read == 0) return response;
      response.body.append(buffer.data(), static_cast<std::size_t>(read));
      // The declared length may be absent or differ from what arrives, so the bytes received are
      // counted too. With a limit of 100000 and full reads, 65536 passes and 131072 is refused;
      // the overshoot stays within one buffer.
      if (request_.max_bytes && response.body.size() > request_.max_bytes) return too_large();
    }
  }

  // Not copied: the request must outlive the exchange, as it does in https_get.
  const HttpRequest& request_;
  GMainContext* context_;
  SoupSession* session_ = nullptr;
  GSource* deadline_ = nullptr;
  // Borrowed from the Hop being worked on, which owns the reference.
  GCancellable* current_ = nullptr;
  GSource* stop_ = nullptr;
  // Plain flags suffice, since the callbacks that set them run in context_ on the thread that
  // reads them.
  bool timed_out_ = false;
  bool stopped_ = false;
};

}  // namespace

std::expected<HttpResponse, std::string> https_get(const HttpRequest& request, GCancellable* stop) {
  GUri* uri = g_uri_parse(request.url.c_str(), k_uri_flags, nullptr);
  if (!uri || !is_https(uri)) {
    if (uri) g_uri_unref(uri);
    return std::unexpected("only https addresses are fetched: " + request.url);
  }
  auto outcome = Exchange(request, stop).run(uri);
  g_uri_unref(uri);
  return outcome;
}

}  // namespace sonalto::platform::gio
