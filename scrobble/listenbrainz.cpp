/*
 * Builds the HTTP requests for checking a token and submitting listens, and turns the answers into
 * decisions. api_root gives the checked base address that the request builders put before their
 * paths, and submit_body makes the text that submit_request carries. Answers go through
 * parse_validation or submit_outcome, which says whether the sent listens were taken, should wait,
 * or are to be given up. No state is kept here: the caller supplies the count of failures that
 * sets the length of a wait.
 */
#include "scrobble/listenbrainz.h"

#include <algorithm>
#include <charconv>

#include "platform/json.h"
#include "platform/url.h"

namespace sonalto::scrobble {
namespace {

constexpr std::string_view k_player = "Sonalto";

// What both requests share. The path is appended as it stands, so `api` must have no final slash
// and `path` must begin with one. The answer is limited to 64 KiB and the exchange to 30 s.
platform::HttpRequest api_request(std::string_view api, std::string_view path,
                                  std::string_view token, std::string_view user_agent) {
  platform::HttpRequest request;
  request.url = std::string(api) + std::string(path);
  request.accept = "application/json";
  request.user_agent = std::string(user_agent);
  request.max_bytes = 64 * 1024;
  request.timeout = std::chrono::seconds(30);
  request.headers.emplace_back("Authorization", "Token " + std::string(token));
  return request;
}

// The server's own words, when it gave any.
std::string server_message(const platform::HttpResponse& response) {
  auto body = json::parse(response.body);
  if (!body) return {};
  const auto* error = json::find_string(*body, "error");
  if (!error) error = json::find_string(*body, "message");
  return error ? *error : std::string();
}

std::optional<std::chrono::seconds> reset_in(const platform::HttpResponse& response) {
  auto found = response.headers.find("x-ratelimit-reset-in");
  if (found == response.headers.end()) return std::nullopt;
  const auto& text = found->second;
  long long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be one number that is not negative: "12" gives 12 s, while "12s" and an
  // empty value give nothing. The caller then falls back on its fixed wait.
  if (error != std::errc() || end != text.data() + text.size() || seconds < 0) return std::nullopt;
  // Capped at an hour, so a huge value from the server cannot stall the queue for longer: 86400
  // becomes 3600.
  return std::chrono::seconds(std::min<long long>(seconds, 3600));
}

}  // namespace

std::expected<std::string, std::string> api_root(const app::PersistedSettings& settings) {
  std::string root(k_default_api);
  if (auto found = settings.extra.find(std::string(k_api_key)); found != settings.extra.end()) {
    const auto* text = json::as_string(found->second);
    // A setting of the wrong type is an error and not a return to the default, which would send
    // the listens to a server the user did not choose.
    if (!text) return std::unexpected("\"" + std::string(k_api_key) + "\" is not an address");
    root = *text;
  }
  auto parsed = url::parse(root);
  // Checked before any request is built, since each one carries the token: over plain http it
  // would travel unencrypted.
  if (!parsed || parsed->scheme != "https" || !parsed->has_host()) {
    return std::unexpected("\"" + std::string(k_api_key) + "\" is not an https address: " + root);
  }
  while (root.ends_with('/'))
    root.pop_back();
  return root;
}

std::string submit_body(std::string_view listen_type, std::span<const Listen> listens,
                        const Client& client) {
  json::Value payload = json::Value::array();
  for (const auto& listen : listens) {
    json::Value info = json::Value::object();
    // A length of 0 means unknown here and is left out, as an empty album is below, so the server
    // is not told a false value.
    if (listen.duration_ms > 0) info["duration_ms"] = listen.duration_ms;
    info["media_player"] = k_player;
    info["submission_client"] = k_player;
    info["submission_client_version"] = client.version;
    info["music_service"] = client.music_service;
    json::Value metadata = json::Value::object();
    metadata["artist_name"] = listen.artist;
    metadata["track_name"] = listen.track;
    if (!listen.album.empty()) metadata["release_name"] = listen.album;
    metadata["additional_info"] = std::move(info);
    json::Value entry = json::Value::object();
    // A track still playing has no listen time yet; the other types carry the start of each play.
    if (listen_type != "playing_now") entry["listened_at"] = listen.listened_at;
    entry["track_metadata"] = std::move(metadata);
    payload.push_back(std::move(entry));
  }
  json::Value body = json::Value::object();
  body["listen_type"] = listen_type;
  body["payload"] = std::move(payload);
  return json::write_compact(body);
}

platform::HttpRequest validate_request(std::string_view api, std::string_view token,
                                       std::string_view user_agent) {
  return api_request(api, "/1/validate-token", token, user_agent);
}

platform::HttpRequest submit_request(std::string_view api, std::string_view token, std::string body,
                                     std::string_view user_agent) {
  auto request = api_request(api, "/1/submit-listens", token, user_agent);
  request.method = "POST";
  request.content_type = "application/json";
  request.body = std::move(body);
  return request;
}

// There are three results to tell apart: an error when the answer settles nothing, an empty
// optional when the token is not valid, and a name when it is. The name may itself be empty, if
// the server gave none, so callers must test the optional and not the text.
std::expected<std::optional<std::string>, std::string> parse_validation(
    const platform::HttpResponse& response) {
  // Status 401 and a 200 with "valid": false mean the same to the caller: a definite no, not a
  // failure to ask.
  if (response.status == 401) return std::optional<std::string>();
  if (response.status != 200) {
    auto message = server_message(response);
    return std::unexpected("the server answered " + std::to_string(response.status) +
                           (message.empty() ? "" : ": " + message));
  }
  auto body = json::parse(response.body);
  if (!body) return std::unexpected("the server's answer is no JSON: " + body.error());
  const auto* valid = json::find(*body, "valid");
  auto is_valid = valid ? json::as_bool(*valid) : std::nullopt;
  if (!is_valid)
    return std::unexpected(std::string("the server's answer says nothing of the token"));
  if (!*is_valid) return std::optional<std::string>();
  const auto* user = json::find_string(*body, "user_name");
  return std::optional<std::string>(user ? *user : std::string());
}

// Sorts by what a retry could change. No answer at all, 408 and 5xx may pass, so they wait longer
// with each failure.
SubmitOutcome submit_outcome(const std::expected<platform::HttpResponse, std::string>& response,
                             int failures) {
  using Kind = SubmitOutcome::Kind;
  if (!response) return {Kind::wait, backoff(failures), response.error()};
  int status = response->status;
  auto message = server_message(*response);
  std::string detail = std::to_string(status) + (message.empty() ? "" : ": " + message);
  if (status == 200) return {Kind::accepted, {}, detail};
  if (status == 401) return {Kind::unauthorized, {}, detail};
  // The server's own reset time is used here, and the failure count plays no part.
  if (status == 429) return {Kind::wait, reset_in(*response).value_or(k_rate_limit_wait), detail};
  if (status >= 500 || status == 408) return {Kind::wait, backoff(failures), detail};
  // What is left, such as a 400, would meet the same answer again; waiting on it would hold up the
  // listens queued behind.
  return {Kind::refused, {}, detail};
}

std::chrono::seconds backoff(int failures) {
  auto wait = k_first_backoff;
  // No failures give 5 s, three give 40 s, and seven reach 640 s, cut to 600. The loop stops once
  // the cap is passed, so a very large count neither overflows nor takes long.
  for (int i = 0; i < failures && wait < k_longest_backoff; ++i)
    wait *= 2;
  return std::min(wait, k_longest_backoff);
}

}  // namespace sonalto::scrobble
