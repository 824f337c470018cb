#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("", errno);
  std::string content;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("", errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode) {
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = path.stem().string() + ".tmp." + std::to_string(::getpid()) + ".";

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

std::expected<void, std::string> create_directories(const std::filesystem::path& path,
                                                    mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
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
