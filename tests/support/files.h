// File helpers the tests share.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace sonalto::testing {

// The file's bytes, or "<error>" so that a comparison shows what went wrong.
inline std::string read(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  return text ? *text : "<" + text.error() + ">";
}

inline void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `body` with regular-file writes limited to `bytes`, which makes writes fail with EFBIG
// even for root. Nothing may print while the limit holds, so callers assert afterwards.
inline void with_file_size_limit(rlim_t bytes, const std::function<void()>& body) {
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  body();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
}

}  // namespace sonalto::testing
