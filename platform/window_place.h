// Where the main window was, kept across runs: its size, its position where the window system
// lets a program place itself, and whether it was maximised. The program stores it in the data
// folder; the window puts it back inside the monitors there are now.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sonalto::platform {

// In the desktop's coordinates, as the window system gives them.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct WindowPlace {
  // The window's own size and place when not maximised, so that restoring goes back to it.
  Rect normal;
  // Whether `normal` has a position; Wayland gives none.
  bool positioned = true;
  bool maximized = false;
  bool operator==(const WindowPlace&) const = default;
};

// The file in the data folder.
inline constexpr std::string_view k_window_place_file = "window.json";

// `place` put inside the work area (monitor less panels) it overlaps most, or the first one
// (the primary) when it overlaps none, as when its monitor went away: no larger than that area
// and wholly inside it. Unchanged without work areas.
WindowPlace fit_place(const WindowPlace& place, std::span<const Rect> work_areas);

// {"x": 100, "y": 80, "width": 900, "height": 600, "maximized": false}; x and y only when
// positioned.
std::string window_place_json(const WindowPlace& place);
// Nothing from a text that is not such an object or that gives no positive size.
std::optional<WindowPlace> parse_window_place(std::string_view text);

// The stored place; nothing when there is none or it is unusable (the window then opens as on
// a first run).
std::optional<WindowPlace> load_window_place(const std::filesystem::path& file);
// Owner-only, through a temporary file, as the program's other files.
std::expected<void, std::string> save_window_place(const std::filesystem::path& file,
                                                   const WindowPlace& place);

}  // namespace sonalto::platform
