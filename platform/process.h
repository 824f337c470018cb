// Process-level facilities shared by every layer: faults, diagnostic lines and named threads.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace sonalto {

// A broken invariant or a start-up failure: one line on standard error, exit code 101.
[[noreturn]] void fault(std::string_view message);

// Writes one diagnostic line to standard error in a single write, so lines from several
// threads never interleave.
void log_line(std::string_view line);

// Starts a named thread. Detached threads end by themselves; a joinable one is joined with
// join_thread. Names longer than 15 bytes are cut, as the kernel allows no more.
struct ThreadOptions {
  std::string name;
  std::size_t stack_size = 0;  // 0: the system's default
  bool detached = true;
};
using ThreadId = unsigned long;
std::expected<ThreadId, std::string> start_thread(const ThreadOptions& options,
                                                  std::function<void()> body);
void join_thread(ThreadId thread);

}  // namespace sonalto
