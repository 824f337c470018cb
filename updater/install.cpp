/*
 * Replaces the installed program with a downloaded release. install_places works out the program
 * and record paths and refuses a folder the user cannot write to; install_release then downloads,
 * verifies, records and replaces, in that order, and returns at the first failure. The record it
 * leaves lets installed_but_not_running recognise a release that was already installed.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/service.h"
#include "platform/files.h"
#include "updater/installed.h"
#include "updater/minisign.h"
#include "updater/package.h"
#include "updater/version.h"

namespace sonalto::updater {

// Creating and renaming files in a folder needs both write and search permission on it. AT_EACCESS
// tests the effective user, the one those operations run as; without it the real user would be
// tested.
std::expected<void, std::string> folder_writable(const std::filesystem::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  return std::unexpected(folder.string() + " is not writable by you: " + std::strerror(errno));
}

// For a program at /opt/demo/app the folder checked is /opt/demo; the permissions of the program
// file itself are not looked at.
std::expected<InstallPlaces, std::string> install_places(
    const std::expected<std::filesystem::path, std::string>& program,
    const std::filesystem::path& data_dir, const FolderCheck& writable) {
  if (!program) return std::unexpected(program.error());
  // The new program is written beside the old one and renamed over it: the folder decides.
  if (auto allowed = writable(program->parent_path()); !allowed) {
    return std::unexpected(allowed.error() +
                           ". A copy installed for all users is kept up to date by the system's "
                           "package manager.");
  }
  return InstallPlaces{*program, data_dir / k_installed_file};
}

bool installed_but_not_running(const InstallPlaces& places, const Release& release) {
  auto offered = parse_version(release.version);
  if (!offered) return false;
  // Hashing is passed as a function, so the program is read only if the comparison asks for it.
  // The record holds the hash of the package bytes, which are written unchanged as the program, so
  // the two can be compared directly. An unreadable program gives no hash.
  return repeats_last_install(read_installed(places.record), *offered,
                              [&]() -> std::optional<std::string> {
                                auto bytes = files::read_file(places.program);
                                if (!bytes) return std::nullopt;
                                return sha256_hex(*bytes);
                              });
}

std::expected<void, std::string> install_release(platform::Http& http, std::string_view public_key,
                                                 const InstallPlaces& places,
                                                 const Release& release) {
  if (!is_https_url(release.url)) {
    return std::unexpected("the package address must use https: " + release.url);
  }
  // Parsed before the download, so an unusable version costs no transfer.
  auto version = parse_version(release.version);
  if (!version) return std::unexpected(version.error());

  platform::HttpRequest request;
  request.url = release.url;
  request.accept = "application/octet-stream";
  request.user_agent = "sonalto-updater/" + std::string(service::k_version);
  request.max_bytes = k_max_package_bytes;
  request.timeout = k_download_timeout;
  auto response = http.get(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Download request failed with status: " +
                           std::to_string(response->status));
  }
  const std::string& package = response->body;

  // Nothing is written, let alone run, before the signature holds.
  auto comment = verify_package(public_key, release.signature, package);
  if (!comment) return std::unexpected(comment.error());
  // The signature alone would also hold for an older package; the comment it came with must agree
  // with the version on offer.
  if (auto matches = check_signed_version(*comment, *version); !matches) return matches;
  if (auto program = check_program(package); !program) return program;

  // Remembered first: a program that cannot be remembered is never restarted into.
  if (auto remembered = write_installed(places.record, {to_string(*version), sha256_hex(package)});
      !remembered) {
    return std::unexpected("could not remember the update: " + remembered.error());
  }
  // Mode 0755 keeps the new file executable. If this step fails, the record already names the new
  // version while the old program is still in place.
  if (auto replaced = files::write_file_atomically(places.program, package, 0755); !replaced) {
    return std::unexpected("failed to put the update in place: " + replaced.error());
  }
  return {};
}

}  // namespace sonalto::updater
