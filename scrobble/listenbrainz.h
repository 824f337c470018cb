// The ListenBrainz API as the scrobbler uses it: the requests it makes and what each answer
// means. Plain functions; the sending is the scrobbler's.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "platform/http.h"
#include "scrobble/listen.h"

namespace sonalto::scrobble {

// The settings key naming the API root, for a self-hosted server that speaks the same API.
inline constexpr std::string_view k_api_key = "listenBrainzApi";
inline constexpr std::string_view k_default_api = "https://api.listenbrainz.org";
// Where the user finds their token.
inline constexpr std::string_view k_token_page = "https://listenbrainz.org/settings/";
// Listens per import request: well within what the API takes in one.
inline constexpr std::size_t k_batch_size = 100;
inline constexpr std::chrono::seconds k_first_backoff{5};
inline constexpr std::chrono::seconds k_longest_backoff{600};
// A 429 without a usable X-RateLimit-Reset-In waits this long.
inline constexpr std::chrono::seconds k_rate_limit_wait{10};

// The API root the settings name, without a final "/": only https is accepted.
std::expected<std::string, std::string> api_root(const app::PersistedSettings& settings);

// What a listen tells about where it was played.
struct Client {
  std::string version;
  std::string music_service;  // the service's domain
};

// The body of POST /1/submit-listens: "playing_now" (one listen, no time), "single" or
// "import".
std::string submit_body(std::string_view listen_type, std::span<const Listen> listens,
                        const Client& client);

// GET /1/validate-token and POST /1/submit-listens, with the token in the Authorization header.
platform::HttpRequest validate_request(std::string_view api, std::string_view token,
                                       std::string_view user_agent);
platform::HttpRequest submit_request(std::string_view api, std::string_view token, std::string body,
                                     std::string_view user_agent);

// What the answer to validate-token says: the user's name for a valid token, none for one the
// server does not know.
std::expected<std::optional<std::string>, std::string> parse_validation(
    const platform::HttpResponse& response);

// What an answer to a submission means for the listens sent.
struct SubmitOutcome {
  enum class Kind {
    accepted,      // remove them from the queue
    unauthorized,  // the token is no longer valid: stop, keep them
    wait,          // send them again after `wait` (rate limit, server trouble)
    refused,       // the server will never take them: drop them
  };
  Kind kind = Kind::accepted;
  std::chrono::seconds wait{0};
  std::string detail;  // for the log line: the status and the server's message
};

// `failures`: how many tries of the same batch failed before this one.
SubmitOutcome submit_outcome(const std::expected<platform::HttpResponse, std::string>& response,
                             int failures);

// 5 s, doubling with each failure in a row, up to 10 minutes.
std::chrono::seconds backoff(int failures);

}  // namespace sonalto::scrobble
