/*
 * Downloads a release, checks its signature and version, takes the program out of the package and
 * puts it in the place of the installed file. install_release runs these steps in a fixed order
 * and stops at the first error, so it reaches replace_file only with bytes from a package that
 * passed both checks. One process-wide flag keeps a second installation from starting while one
 * runs. The package and the program are held in memory as a whole.
 */
#include "tray/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/service.h"
#include "tray/updater/minisign.h"
#include "tray/updater/package.h"
#include "tray/updater/version.h"

namespace sonalto::updater {
namespace {

std::string system_error(std::string_view step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// Only one installation may run; a second check that finds a release reports instead.
std::atomic<bool> g_installing{false};

// The later rename needs write access to the folder, not just to the file. A path without a folder
// part has an empty parent and is refused here too.
std::expected<void, std::string> ensure_writable(const std::filesystem::path& target) {
  if (::access(target.c_str(), W_OK) != 0 || ::access(target.parent_path().c_str(), W_OK) != 0) {
    return std::unexpected(
        "this copy of Sonalto (" + target.string() +
        ") is installed for all users; the system's package manager keeps it up to date");
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> program_from_package(std::string_view package,
                                                             std::string_view program_name) {
  auto kind = recognise_package(package);
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case PackageKind::elf:
      return std::string(package);
    case PackageKind::zip: {
      auto entry = extract_zip_entry(
          package,
          [program_name](std::string_view name) {
            // Only the last part of an entry's path counts, after either kind of slash: "bin/app"
            // is compared as "app".
            auto slash = name.find_last_of("/\\");
            auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
            return base == program_name || base == service::k_package_name;
          },
          k_max_package_bytes);
      if (!entry) return std::unexpected(entry.error());
      // The first entry with a fitting name decides: if it is not an executable for this
      // processor, be it even a nested ZIP, the package is refused without looking further.
      auto inner = recognise_package(entry->bytes);
      if (!inner || *inner != PackageKind::elf) {
        return std::unexpected(std::string("invalid updater binary format"));
      }
      return std::move(entry->bytes);
    }
    case PackageKind::nsis:
    case PackageKind::msi:
      return std::unexpected(
          std::string("the package is a Windows installer, not for this system"));
  }
  return std::unexpected(std::string("invalid updater binary format"));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes) {
  auto folder = target.parent_path();
  // The new file sits in the target's folder because rename cannot cross file systems. mkstemp
  // fills in the six X's, which must end the name.
  std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(system_error("failed to create the update file"));
  // Takes the error text before close and unlink can alter errno. It closes fd, so it may be used
  // only while fd is open.
  auto fail = [&](std::string_view step) {
    auto error = system_error(step);
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("failed to write the update");
    }
    // write may take fewer bytes than asked: of 10 bytes with 4 written, the next round starts at
    // the fifth.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // mkstemp lets only the owner read and write the file; without this step the program could not
  // be started.
  if (::fchmod(fd, 0755) != 0) return fail("failed to write the update");
  // Synced before the rename, so that a power cut does not leave the target's name on a file whose
  // contents never reached the disk.
  if (::fsync(fd) != 0) return fail("failed to write the update");
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(system_error("failed to write the update"));
  }
  // A process still running the old program keeps its old file; only the name passes to the new
  // one.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    auto error = system_error("failed to put the update in place");
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);  // the rename is done; a folder that cannot sync changes nothing
    ::close(dir);
  }
  return {};
}

std::expected<void, std::string> install_release(platform::Http& http,
                                                 const std::filesystem::path& target,
                                                 std::string_view public_key,
                                                 const Release& release) {
  // exchange sets the flag and reads its old value in one step, so of two simultaneous calls only
  // one gets through.
  if (g_installing.exchange(true)) {
    return std::unexpected(std::string("an update is already being installed"));
  }
  // The steps run inside a lambda so that each early return still passes the reset of the flag
  // below.
  auto result = [&]() -> std::expected<void, std::string> {
    // Comes first so that a copy which cannot be replaced costs no download.
    if (auto writable = ensure_writable(target); !writable) return writable;
    if (!is_https_url(release.url)) {
      return std::unexpected("the package address must use https: " + release.url);
    }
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
    // Nothing is written, let alone run, before the signature holds.
    auto comment = verify_package(public_key, release.signature, response->body);
    if (!comment) return std::unexpected(comment.error());
    auto version = parse_version(release.version);
    if (!version) return std::unexpected(version.error());
    // The release's version is held against the comment the signature check returned; a failure
    // ends here, before the package is opened.
    if (auto matches = check_signed_version(*comment, *version); !matches) return matches;
    auto program = program_from_package(response->body, target.filename().string());
    if (!program) return std::unexpected(program.error());
    return replace_file(target, *program);
  }();
  g_installing.store(false);
  return result;
}

}  // namespace sonalto::updater
