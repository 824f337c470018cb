#include "updater/update_check.h"

#include <memory>

#include "platform/process.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/version.h"

namespace sonalto::updater {
namespace {

constexpr std::chrono::seconds k_manifest_timeout{30};

struct Opened {
  std::vector<std::string> keys;
  Version current;
};

std::expected<Opened, std::string> open_updater(const UpdaterSettings& settings) {
  if (auto valid = validate_endpoints(settings.endpoints); !valid) {
    return std::unexpected(valid.error());
  }
  auto keys = build_platform_keys();
  if (!keys) return std::unexpected(keys.error());
  auto current = parse_version(settings.version);
  if (!current) return std::unexpected(current.error());
  return Opened{std::move(*keys), *current};
}

std::expected<HttpResponse, std::string> fetch_manifest(platform::Http& http,
                                                        const std::string& version,
                                                        const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.accept = "application/json";
  request.user_agent = "sonalto-updater/" + version;
  request.max_bytes = kMaxManifestBytes + 1;  // one byte more shows the limit was passed
  request.timeout = k_manifest_timeout;
  auto response = http.get(request);
  if (!response) return std::unexpected(response.error());
  return HttpResponse{response->status, std::move(response->body)};
}

// What the worker found, for the main loop to tell.
struct Finding {
  enum class Kind {
    failed_to_open,
    failed,
    up_to_date,
    available,
    installed_before
  } kind = Kind::failed;
  std::string detail;
  std::optional<Release> release;
  // For the log, where it says more than `detail`.
  std::string logged;
};

Finding find_release(platform::Http& http, const UpdaterSettings& settings) {
  auto opened = open_updater(settings);
  if (!opened) return {Finding::Kind::failed_to_open, opened.error(), std::nullopt, {}};
  // The dialog keeps the check's own text; the log line also says what the host answered.
  std::optional<int> refused;
  auto found = check(
      settings.endpoints,
      [&](const std::string& url) {
        auto response = fetch_manifest(http, settings.version, url);
        if (response && response->status != 204 &&
            (response->status < 200 || response->status > 299)) {
          refused = response->status;
        }
        return response;
      },
      opened->current, opened->keys);
  if (!found) {
    std::string logged = found.error();
    if (refused) logged += " (the release host answered HTTP " + std::to_string(*refused) + ")";
    return {Finding::Kind::failed, found.error(), std::nullopt, std::move(logged)};
  }
  if (!*found) return {Finding::Kind::up_to_date, settings.version, std::nullopt, {}};
  return {Finding::Kind::available, "", **found, {}};
}

}  // namespace

void Updater::tell(bool interactive, const std::string& title, const std::string& message) {
  // A box that cannot be shown changes nothing about the outcome.
  if (interactive) (void)desktop_.show_message(title, message);
}

void Updater::start_periodic_checks() {
  check(false);
  next_check_ = loop_.run_after(k_check_interval, [this] { start_periodic_checks(); });
}

void Updater::check_now() {
  check(true);
}

void Updater::check(bool interactive) {
  // One check at a time: a second ask while one runs has nothing to add.
  if (checking_) return;
  checking_ = true;
  auto target = desktop_.executable_path();
  // The worker holds only what it needs by value and the platform's loop and HTTP client, which
  // wait for it before they go. What it hands back is dropped once this updater is gone.
  auto& loop = loop_;
  auto& http = http_;
  auto settings = settings_;
  auto alive = alive_.token();
  auto spawned = loop_.spawn("updater", [this, &loop, &http, settings, target, interactive, alive] {
    // Everything here blocks: the network, reading the program file, writing the new one.
    if (settings.install && target &&
        installed_by_package_manager(*target, settings.package_lists)) {
      // Not even the manifest is fetched: nothing found would be installed.
      (void)loop.run_on_main([this, interactive, alive] {
        if (alive.stale()) return;
        checking_ = false;
        const std::string text = settings_.display_name + std::string(k_packaged_text);
        log_line("[updater] " + text);
        tell(interactive, settings_.display_name + " — Check for Updates", text);
      });
      return;
    }
    auto finding = find_release(http, settings);
    auto places = install_places(target, settings.data_dir);
    if (finding.kind == Finding::Kind::available && settings.install && places &&
        installed_but_not_running(*places, *finding.release)) {
      finding.kind = Finding::Kind::installed_before;
    }
    if (finding.kind != Finding::Kind::available || !settings.install) {
      (void)loop.run_on_main([this, finding = std::move(finding), interactive, alive] {
        if (alive.stale()) return;
        checking_ = false;
        const auto& name = settings_.display_name;
        switch (finding.kind) {
          case Finding::Kind::failed_to_open:
            log_line("[updater] unavailable: " + finding.detail);
            return tell(interactive, name + " — Check for Updates",
                        "Could not check for updates.\n\n" + finding.detail);
          case Finding::Kind::failed:
            log_line("[updater] check failed: " +
                     (finding.logged.empty() ? finding.detail : finding.logged));
            return tell(interactive, name + " — Check for Updates",
                        "Could not check for updates.\n\n" + finding.detail);
          case Finding::Kind::up_to_date:
            return tell(interactive, name + " — Up to Date",
                        "You're running the latest version (" + settings_.version + ").");
          case Finding::Kind::installed_before:
            // Installing it again would only restart into the same old version, again and
            // again.
            log_line("[updater] " + finding.release->version +
                     " was installed, but the program reports " + settings_.version +
                     "; not installing it again");
            return tell(interactive, name + " — Update Failed",
                        "Version " + finding.release->version +
                            " was installed, but this copy of " + name + " still reports version " +
                            settings_.version + ". The release will not be installed again.");
          case Finding::Kind::available:
            log_line("[updater] found " + settings_.version + " -> " + finding.release->version);
            return tell(interactive, name + " — Update Available",
                        "Version " + finding.release->version + " is available (you have " +
                            settings_.version + ").\n\nInstall a release build to apply updates.");
        }
      });
      return;
    }
    // Nothing is fetched for a program that cannot be replaced; the user hears why at once.
    if (!places) {
      (void)loop.run_on_main([this, interactive, error = places.error(), alive] {
        if (!alive.stale()) installed(interactive, std::unexpected(error));
      });
      return;
    }
    const Release release = *finding.release;
    (void)loop.run_on_main([this, version = release.version, interactive, alive] {
      if (alive.stale()) return;
      log_line("[updater] found " + settings_.version + " -> " + version + ", downloading…");
      tell(interactive, settings_.display_name + " — Update Available",
           "Version " + version + " is available (you have " + settings_.version +
               ").\n\nDownloading and installing…");
    });
    auto outcome = install_release(http, settings.public_key, *places, release);
    (void)loop.run_on_main([this, interactive, outcome = std::move(outcome), alive] {
      if (!alive.stale()) installed(interactive, outcome);
    });
  });
  if (!spawned) {
    checking_ = false;
    log_line("[updater] check failed: " + spawned.error());
  }
}

void Updater::installed(bool interactive, std::expected<void, std::string> outcome) {
  auto fail = [this, interactive](const std::string& error) {
    checking_ = false;
    log_line("[updater] install failed: " + error);
    tell(interactive, settings_.display_name + " — Update Failed",
         "Could not install the update.\n\n" + error);
  };
  if (!outcome) return fail(outcome.error());
  // The new program is in place: only now does the program get ready to end.
  before_restart_([this, fail] {
    auto restarted = desktop_.restart();
    // Only a failed restart comes back here.
    if (!restarted) fail(restarted.error());
  });
}

}  // namespace sonalto::updater
