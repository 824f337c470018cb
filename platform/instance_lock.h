// One running copy per data folder, with or without a session bus to say so: an advisory lock
// on a file in the folder. The kernel drops it when the holder ends, however it ends, so a
// crashed copy never blocks the next start; exec drops it too (the descriptor is close-on-exec),
// so a restart in place takes it afresh.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace sonalto::platform {

class InstanceLock {
 public:
  enum class State { held, held_elsewhere };

  // Tries once, never waits. The error names what the system refused (no folder, no rights)
  // or that something other than a regular file has the name.
  static std::expected<InstanceLock, std::string> take(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  State state() const { return fd_ >= 0 ? State::held : State::held_elsewhere; }

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace sonalto::platform
