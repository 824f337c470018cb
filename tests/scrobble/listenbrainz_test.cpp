/*
 * The tests check both directions of talking to a ListenBrainz server without a network. Going
 * out, listens become a JSON body, and a root address and token become requests. Coming back, a
 * response is read either as the verdict on a token or as what to do next with a submission: done,
 * stop, wait or give up on it. The root address itself comes from the settings and must pass a
 * check before it is used.
 */
#include "scrobble/listenbrainz.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace sonalto::scrobble {
namespace {

using Kind = SubmitOutcome::Kind;

// Builds a server's answer from only the parts a case needs; the body and headers are empty unless
// given.
platform::HttpResponse answer(int status, std::string body = {},
                              std::map<std::string, std::string> headers = {}) {
  platform::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

TEST(ListenBrainz, ListensCarryWhatTheApiAsksFor) {
  // The second listen has no album and no length. Its expected JSON leaves out release_name and
  // duration_ms instead of sending an empty text or a zero.
  const Listen listens[] = {{1'800'000'000, "Band", "Song", "Album", 200'000},
                            {1'800'000'300, "Band", "Other", "", 0}};
  auto body = json::parse(submit_body("import", listens, {"2.0.6", "orchard.com"}));
  ASSERT_TRUE(body);
  // Parsed values are compared, not text, so key order and spacing in the body are free to change.
  EXPECT_EQ(*body, json::Value::parse(R"({"listen_type": "import", "payload": [
      {"listened_at": 1800000000, "track_metadata": {"artist_name": "Band", "track_name": "Song",
       "release_name": "Album", "additional_info": {"duration_ms": 200000,
       "media_player": "Sonalto", "submission_client": "Sonalto",
       "submission_client_version": "2.0.6", "music_service": "orchard.com"}}},
      {"listened_at": 1800000300, "track_metadata": {"artist_name": "Band", "track_name": "Other",
       "additional_info": {"media_player": "Sonalto", "submission_client": "Sonalto",
       "submission_client_version": "2.0.6", "music_service": "orchard.com"}}}]})"));
  auto now = json::parse(submit_body("playing_now", std::span(listens, 1), {"2.0.6", "x"}));
  ASSERT_TRUE(now);
  EXPECT_EQ((*now)["listen_type"], "playing_now");
  // A track still playing is sent without a time, even though the Listen passed in holds one.
  EXPECT_FALSE((*now)["payload"][0].contains("listened_at"));
}

TEST(ListenBrainz, RequestsCarryTheTokenInTheirHeader) {
  auto request = submit_request("https://api.example", "secret", "{}", "Sonalto/2.0.6");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.example/1/submit-listens");
  EXPECT_EQ(request.content_type, "application/json");
  // The token's header is the only extra one; the content type has its own field.
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0],
            (std::pair<std::string, std::string>{"Authorization", "Token secret"}));
  auto check = validate_request("https://api.example", "secret", "Sonalto/2.0.6");
  EXPECT_EQ(check.method, "GET");
  EXPECT_EQ(check.url, "https://api.example/1/validate-token");
  // The token must stay out of the address, since addresses tend to end up in logs.
  EXPECT_EQ(check.url.find("secret"), std::string::npos);
}

TEST(ListenBrainz, TheApiRootIsHttpsOnly) {
  struct Case {
    std::optional<json::Value> setting;
    std::optional<std::string> root;
  };
  // With no setting the public server is used. A slash at the end is dropped, because the request
  // paths begin with one. The scheme is matched whatever its case, but the text is kept as
  // written. Another scheme, no scheme or a value that is no string is an error, not a silent
  // return to the default.
  const Case cases[] = {
      {std::nullopt, "https://api.listenbrainz.org"},
      {json::Value("https://maloja.example/apis/listenbrainz/"),
       "https://maloja.example/apis/listenbrainz"},
      {json::Value("HTTPS://LB.EXAMPLE"), "HTTPS://LB.EXAMPLE"},
      {json::Value("http://lb.example"), std::nullopt},
      {json::Value("file:///etc/passwd"), std::nullopt},
      {json::Value("lb.example"), std::nullopt},
      {json::Value(7), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting->dump() : "none");
    app::PersistedSettings settings;
    if (c.setting) settings.extra[std::string(k_api_key)] = *c.setting;
    auto root = api_root(settings);
    EXPECT_EQ(root.has_value(), c.root.has_value()) << (root ? *root : root.error());
    // Both are checked before they are read, because the EXPECT above lets the test go on after a
    // mismatch.
    if (root && c.root) {
      EXPECT_EQ(*root, *c.root);
    }
  }
}

TEST(ListenBrainz, WhatAValidationSays) {
  auto valid = parse_validation(answer(
      200, R"({"code": 200, "message": "Token valid.", "valid": true, "user_name": "ana"})"));
  ASSERT_TRUE(valid);
  // The result has two layers. The outer one fails when the server gave no verdict; the inner one
  // holds the user's name, or is empty when the token was turned down.
  EXPECT_EQ(*valid, std::optional<std::string>("ana"));
  auto invalid = parse_validation(
      answer(200, R"({"code": 200, "message": "Token invalid.", "valid": false})"));
  ASSERT_TRUE(invalid);
  EXPECT_FALSE(*invalid);
  // A 401 is a clear verdict on the token, so it reads like "valid": false and not like a failed
  // check.
  auto unauthorized = parse_validation(answer(401, R"({"code": 401, "error": "Invalid token"})"));
  ASSERT_TRUE(unauthorized);
  EXPECT_FALSE(*unauthorized);
  auto broken = parse_validation(answer(502, R"({"error": "Bad gateway"})"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "the server answered 502: Bad gateway");
  // A status of 200 is not enough: a body that is no JSON, such as a login page put in between,
  // says nothing about the token.
  EXPECT_FALSE(parse_validation(answer(200, "<html>")));
}

TEST(ListenBrainz, WhatASubmissionsAnswerMeans) {
  struct Case {
    std::expected<platform::HttpResponse, std::string> response;
    int failures;
    Kind kind;
    std::chrono::seconds wait;
  };
  // The second value is how many tries failed before this one. Waits start at 5 seconds and
  // double: 5 for 0 failures, 10 for 1, 20 for 2, until k_longest_backoff caps them, as with 30
  // failures. A lost connection backs off just like a 5xx status. A 429 ignores the count: it
  // waits as long as its header says, or k_rate_limit_wait when the header is absent or no number.
  const Case cases[] = {
      {answer(200, R"({"status": "ok"})"), 3, Kind::accepted, std::chrono::seconds(0)},
      {answer(401, R"({"code": 401, "error": "Invalid authorization token."})"), 0,
       Kind::unauthorized, std::chrono::seconds(0)},
      {answer(429, "", {{"x-ratelimit-reset-in", "7"}}), 0, Kind::wait, std::chrono::seconds(7)},
      {answer(429, "", {{"x-ratelimit-reset-in", "soon"}}), 0, Kind::wait, k_rate_limit_wait},
      {answer(429), 4, Kind::wait, k_rate_limit_wait},
      {answer(503), 0, Kind::wait, std::chrono::seconds(5)},
      {answer(500), 2, Kind::wait, std::chrono::seconds(20)},
      {std::unexpected(std::string("Could not connect")), 1, Kind::wait, std::chrono::seconds(10)},
      {std::unexpected(std::string("Could not connect")), 30, Kind::wait, k_longest_backoff},
      {answer(400, R"({"code": 400, "error": "Invalid JSON document submitted."})"), 0,
       Kind::refused, std::chrono::seconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response ? std::to_string(c.response->status) : c.response.error());
    auto outcome = submit_outcome(c.response, c.failures);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.wait, c.wait);
  }
  // The detail joins the status with the server's own error text, so the reason for a refusal is
  // not lost.
  EXPECT_EQ(
      submit_outcome(answer(400, R"({"error": "Invalid JSON document submitted."})"), 0).detail,
      "400: Invalid JSON document submitted.");
}

}  // namespace
}  // namespace sonalto::scrobble
