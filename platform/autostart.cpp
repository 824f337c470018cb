/*
 * Turns launch at login on by writing a desktop entry and off by deleting it; no state is kept in
 * memory. To enable, set_enabled gets the text from entry_text, whose Exec line comes from
 * exec_value and quote_exec_argument, and replaces the file whole. Failures come back as text.
 */
#include "platform/autostart.h"

#include <system_error>

#include "platform/files.h"

namespace sonalto::autostart {

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The Exec value is itself a string value, whose own escape is the backslash.
  std::string escaped;
  // Must follow the quoting pass, so its backslashes are doubled too: a$b becomes "a\$b", then
  // "a\\$b"; a single backslash ends up as four.
  for (char c : quoted) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string exec_value(const std::filesystem::path& executable) {
  std::string program = quote_exec_argument(executable.string());
  auto folder = executable.parent_path().string();
  for (auto on_path : k_default_path_folders) {
    // Only an exact parent folder matches: /usr/bin/app becomes "app", while /usr/bin/tools/app
    // keeps its full path.
    if (folder == on_path) program = quote_exec_argument(executable.filename().string());
  }
  return program + " " + std::string(k_start_minimised_argument);
}

std::string entry_text(std::string_view name, const std::filesystem::path& executable,
                       std::string_view icon) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += name;
  text += "\nExec=" + exec_value(executable);
  text += "\nIcon=";
  text += icon;
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::expected<void, std::string> set_enabled(const std::filesystem::path& config_home,
                                             std::string_view identifier, bool enabled,
                                             std::string_view name,
                                             const std::filesystem::path& executable) {
  auto folder = config_home / "autostart";
  auto path = folder / (std::string(identifier) + ".desktop");
  if (!enabled) {
    std::error_code error;
    // A missing entry sets no error, so disabling twice succeeds.
    std::filesystem::remove(path, error);
    if (error) return std::unexpected("remove " + path.string() + ": " + error.message());
    return {};
  }
  // The temporary file is created in this folder, so it must exist first.
  if (auto made = files::create_directories(folder, 0755); !made) return made;
  // The identifier doubles as the icon name.
  return files::write_file_atomically(path, entry_text(name, executable, identifier), 0644);
}

}  // namespace sonalto::autostart
