/*
 * Resolves a link to an existing file's absolute path; the error_code overload turns filesystem
 * failures into a returned message.
 */
#include "updater/program_file.h"

namespace sonalto::updater {

std::expected<std::filesystem::path, std::string> running_program_file(
    const std::filesystem::path& link) {
  std::error_code error;
  auto path = std::filesystem::canonical(link, error);
  if (error) return std::unexpected("executable: " + link.string() + ": " + error.message());
  return path;
}

}  // namespace sonalto::updater
