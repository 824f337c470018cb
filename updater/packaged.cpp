/*
 * Decides whether a program file belongs to the package manager, by its path first and then by the
 * supplied query. dpkg_lists can serve as that query: it runs dpkg-query as a child process, waits
 * for it and takes exit status 0 as yes; a failed start or wait counts as no.
 */
#include "updater/packaged.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

extern char** environ;

namespace sonalto::updater {
namespace {

// Compares whole path components, so /usrdata/app does not lie under /usr.
bool lies_under(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end();
}

}  // namespace

bool installed_by_package_manager(const std::filesystem::path& program,
                                  const PackageQuery& listed) {
  // Resolves ".." in the text alone, so /usr/local/../bin/app is judged as /usr/bin/app.
  const auto file = program.lexically_normal();
  if (lies_under(file, "/usr") && !lies_under(file, "/usr/local")) return true;
  return listed && listed(file);
}

bool dpkg_lists(const std::filesystem::path& file) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Its answer is only the exit status.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char program[] = "dpkg-query";
  char search[] = "--search";
  // Ends the options, so a path beginning with a dash is still taken as the file to search for.
  char end_of_options[] = "--";
  char* argv[] = {program, search, end_of_options, path.data(), nullptr};
  pid_t child = 0;
  int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal may interrupt the wait; leaving then would lose the answer and an unreaped child.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sonalto::updater
