// When Sonalto looks for a newer release (at start, every day, and when asked from the tray),
// and what it does with one. The network and the install run on a worker thread; everything
// else, the dialogs included, on the main loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/http.h"
#include "updater/packaged.h"

namespace sonalto::updater {

inline constexpr std::chrono::hours k_check_interval{24};

struct UpdaterSettings {
  std::string display_name;
  std::string version;
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of the minisign public key file
  // Where the last installed release is remembered.
  std::filesystem::path data_dir;
  // Off in development builds: a found release is only reported there.
  bool install = true;
  // Whether the package database lists the program: such a copy is left to the package manager.
  PackageQuery package_lists = dpkg_lists;
};

class Updater {
 public:
  // Runs once a release is in place: saves what must survive, then calls `restart`.
  using BeforeRestart = std::function<void(std::function<void()> restart)>;

  Updater(platform::EventLoop& loop, platform::Http& http, platform::Desktop& desktop,
          UpdaterSettings settings, BeforeRestart before_restart)
      : loop_(loop),
        http_(http),
        desktop_(desktop),
        settings_(std::move(settings)),
        before_restart_(std::move(before_restart)) {}

  // A check now and then one every day.
  void start_periodic_checks();
  // A check the user asked for: every outcome is told in a dialog.
  void check_now();

 private:
  void check(bool interactive);
  void tell(bool interactive, const std::string& title, const std::string& message);
  void installed(bool interactive, std::expected<void, std::string> outcome);

  platform::EventLoop& loop_;
  platform::Http& http_;
  platform::Desktop& desktop_;
  const UpdaterSettings settings_;
  BeforeRestart before_restart_;
  bool checking_ = false;
  platform::Timer next_check_;
  // What the worker hands back is dropped once this updater is gone.
  platform::CancelScope alive_;
};

}  // namespace sonalto::updater
