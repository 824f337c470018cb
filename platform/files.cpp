#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>

namespace sonalto::files {

namespace {

// strerror is not thread-safe; the category uses strerror_r.
std::string system_message(int error) {
  return std::system_category().message(error);
}

std::unexpected<std::string> fail(std::string_view prefix, int error) {
  return std::unexpected(std::string(prefix) + system_message(error));
}

// Appends what is left to read from `fd` to `content`, stopping once it holds more than
// `max_bytes`. The error is errno.
std::expected<void, int> read_rest(
    int fd, std::string& content, std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) {
  char buffer[65536];
  while (content.size() <= max_bytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

// Closes on scope exit; EINTR from close still releases the descriptor on Linux.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Returns the errno of a failed close, or 0.
  int reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

std::atomic<std::uint64_t> temporary_counter{0};

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name of the form "<stem>.tmp.<pid>.<counter>", or 0.
pid_t temporary_owner(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !all_digits(name.substr(dot + 1))) return 0;
  const std::string_view rest = name.substr(0, dot);
  const std::size_t marker = rest.rfind(".tmp.");
  if (marker == std::string_view::npos) return 0;
  const std::string_view pid = rest.substr(marker + 5);
  if (!all_digits(pid) || pid.size() > 9) return 0;
  long value = 0;
  for (const char c : pid)
    value = value * 10 + (c - '0');
  return static_cast<pid_t>(value);
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("", errno);
  std::string content;
  struct stat st{};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  if (auto read = read_rest(fd.get(), content); !read) return fail("", read.error());
  return content;
}

std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
  const auto refuse = [](ReadFailure kind, std::string message) {
    return std::unexpected(ReadError{kind, std::move(message)});
  };
  const auto check = [&](const struct stat& st) -> std::expected<void, ReadError> {
    if (!S_ISREG(st.st_mode)) return refuse(ReadFailure::not_regular, "not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
      return refuse(ReadFailure::too_large, "larger than " + std::to_string(max_bytes) + " bytes");
    }
    return {};
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return refuse(
        error == ENOENT || error == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable,
        system_message(error));
  }
  if (auto ok = check(st); !ok) return std::unexpected(ok.error());
  // Something else may have taken the name since: look again at what was opened.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    return refuse(
        error == ENOENT || error == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable,
        system_message(error));
  }
  if (::fstat(fd.get(), &st) != 0) return refuse(ReadFailure::unreadable, system_message(errno));
  if (auto ok = check(st); !ok) return std::unexpected(ok.error());
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  if (auto read = read_rest(fd.get(), content, max_bytes); !read) {
    return refuse(ReadFailure::unreadable, system_message(read.error()));
  }
  // A file that grows while we read is held to the same bound.
  if (content.size() > max_bytes) {
    return refuse(ReadFailure::too_large, "larger than " + std::to_string(max_bytes) + " bytes");
  }
  return content;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode) {
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = temporary_prefix(path) + std::to_string(::getpid()) + ".";

  // A name can be taken by a leftover of an earlier process that had the same pid.
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = directory / (prefix + std::to_string(temporary_counter.fetch_add(1)));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("write tmp: ", errno);
  Descriptor file(fd);

  auto discard = [&](std::string_view step, int error) {
    file.reset();
    ::unlink(temporary.c_str());
    return fail(step, error);
  };

  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard("write tmp: ", errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty or partial file under the real name.
  if (::fsync(file.get()) != 0) return discard("write tmp: ", errno);
  if (const int error = file.reset(); error != 0) return discard("write tmp: ", error);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return discard("rename: ", errno);

  // Makes the rename itself durable. The new content is in place either way, and some file
  // systems refuse fsync on a directory, so a failure here is not the caller's concern.
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::string temporary_prefix(const std::filesystem::path& path) {
  return path.stem().string() + ".tmp.";
}

std::expected<std::vector<std::string>, std::string> remove_stale_temporaries(
    const std::filesystem::path& dir, std::string_view name_prefix) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail("", errno);
  DIR* listing = ::fdopendir(dir_fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(dir_fd);
    return fail("", error);
  }
  std::vector<std::string> removed;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(name_prefix)) continue;
    const pid_t owner = temporary_owner(name);
    if (owner <= 0 || owner == self || process_exists(owner)) continue;
    struct stat st{};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
      continue;
    }
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) removed.emplace_back(name);
  }
  ::closedir(listing);
  return removed;
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                             std::string_view suffix) {
  std::filesystem::path aside = path;
  aside += suffix;
  if (::rename(path.c_str(), aside.c_str()) != 0) return fail("", errno);
  return aside;
}

std::expected<void, std::string> create_directories(const std::filesystem::path& path,
                                                    mode_t mode) {
  if (path.empty()) return {};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail("", EEXIST);
  }
  std::filesystem::path current;
  for (const std::filesystem::path& part : path) {
    if (part.empty()) continue;  // from a trailing separator
    current /= part;
    if (::mkdir(current.c_str(), mode) == 0) continue;
    const int error = errno;
    // An existing directory is fine, whatever else mkdir thinks of it (EEXIST, EACCES, EROFS).
    if (::stat(current.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (error == EEXIST) return fail("", ENOTDIR);
    }
    return fail("", error);
  }
  return {};
}

}  // namespace sonalto::files
