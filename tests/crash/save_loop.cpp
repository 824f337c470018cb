// Saves settings.json, cookies.json and scrobbles.json in a loop, as the program does, for the
// crash test to kill at random moments. Each start first removes what killed runs left, as the
// program's start does.
//
//   sonalto-save-loop <data folder>            tidy, then save until killed
//   sonalto-save-loop <data folder> --tidy     tidy only
//
// Prints the number of temporary files removed. Every settings file holds its round number, and
// every cookie file its cookie count in the first cookie's value, and every queue of listens its
// length in the first listen's track, so the test can tell a whole file from a cut one.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/files.h"
#include "scrobble/queue_file.h"
#include "shell/cookies/cookie_store.h"

using namespace sonalto;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <data folder> [--tidy]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (auto made = files::create_directories(dir, 0700); !made) {
    std::fprintf(stderr, "mkdir: %s\n", made.error().c_str());
    return 2;
  }
  const auto removed = files::remove_stale_temporaries(dir);
  if (!removed) {
    std::fprintf(stderr, "tidy: %s\n", removed.error().c_str());
    return 2;
  }
  std::printf("%zu\n", removed->size());
  std::fflush(stdout);
  if (argc > 2 && std::string_view(argv[2]) == "--tidy") return 0;

  for (std::uint64_t round = 0;; ++round) {
    app::PersistedSettings settings;
    settings.opacity = 0.35 + static_cast<double>(round % 60) / 100.0;
    settings.always_on_top = round % 2 == 1;
    settings.extra["round"] = round;
    // Sizes that vary, so that a cut can fall anywhere in a file.
    settings.extra["padding"] = std::string(1000 + (round * 7919) % 60000, 'p');
    if (auto saved = app::save_settings(dir / "settings.json", settings); !saved) {
      std::fprintf(stderr, "save settings: %s\n", saved.error().c_str());
      return 3;
    }

    const std::size_t count = 20 + (round * 31) % 300;
    std::vector<cookies::StoredCookie> jar(count);
    for (std::size_t i = 0; i < count; ++i) {
      cookies::StoredCookie& cookie = jar[i];
      cookie.name = i == 0 ? "X-ORCHARD-WEBAUTH-TOKEN" : "c" + std::to_string(i);
      cookie.value = i == 0 ? "count:" + std::to_string(count)
                            : std::string(200 + (round + i) % 400, static_cast<char>('a' + i % 26));
      cookie.domain = ".orchard.com";
      cookie.path = "/";
      cookie.url = "https://orchard.com/";
      cookie.expiration_date = 1'800'000'000 + static_cast<std::int64_t>(round);
      cookie.same_site = "lax";
    }
    if (auto saved = cookies::save_stored_cookies(cookies::cookie_file_path(dir), jar); !saved) {
      std::fprintf(stderr, "save cookies: %s\n", saved.error().c_str());
      return 3;
    }

    // The queue as the scrobbler writes it: whole, before anything is sent.
    const std::size_t listens = 1 + (round * 53) % 2000;
    std::deque<scrobble::Listen> queue;
    for (std::size_t i = 0; i < listens; ++i) {
      queue.push_back({static_cast<std::int64_t>(1'800'000'000 + i), "The Band",
                       i == 0 ? "count:" + std::to_string(listens) : "Track " + std::to_string(i),
                       "The Album", 200'000});
    }
    auto queue_file = dir / scrobble::k_queue_file;
    if (auto saved =
            files::write_file_atomically(queue_file, scrobble::serialize_queue(queue), 0600);
        !saved) {
      std::fprintf(stderr, "save scrobbles: %s\n", saved.error().c_str());
      return 3;
    }
  }
}
