/*
 * Writes diagnostic lines straight to the file descriptor, ends the process on a fault, and wraps
 * POSIX threads. start_thread hands the name and body to thread_main in one heap object, which the
 * new thread frees when its body returns.
 */
#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace sonalto {

void log_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0) {
      // Interrupted before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failed report
    }
    // A short write leaves a remainder, which the next round sends.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void fault(std::string_view message) {
  log_line(message);
  ::_exit(101);
}

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // The kernel's limit is 16 bytes with the terminating zero, and a longer name would be refused
  // rather than cut.
  if (!start->name.empty()) {
    ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  }
  start->body();
  return nullptr;
}

}  // namespace

std::expected<ThreadId, std::string> start_thread(const ThreadOptions& options,
                                                  std::function<void()> body) {
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  int error = 0;
  if (options.stack_size != 0) error = ::pthread_attr_setstacksize(&attributes, options.stack_size);
  if (error == 0 && options.detached) {
    error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  }
  pthread_t thread{};
  // Owned here until pthread_create succeeds, so each error path frees it. The pthread calls
  // return their error code instead of setting errno.
  auto start = std::make_unique<ThreadStart>(ThreadStart{options.name, std::move(body)});
  if (error == 0) error = ::pthread_create(&thread, &attributes, thread_main, start.get());
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  start.release();  // owned by the new thread now
  return static_cast<ThreadId>(thread);
}

void join_thread(ThreadId thread) {
  ::pthread_join(static_cast<pthread_t>(thread), nullptr);
}

}  // namespace sonalto
