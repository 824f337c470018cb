// Whether the package manager looks after this copy of the program. Such a copy never replaces
// itself, even where it could (the superuser can write everywhere): the next system upgrade
// would put the packaged version back, and the package's own files would no longer match.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace sonalto::updater {

// What the check says for such a copy, after the program's name.
inline constexpr std::string_view k_packaged_text =
    " is installed by your package manager; it updates with the system";

// Whether the package database lists `file`.
using PackageQuery = std::function<bool(const std::filesystem::path& file)>;

// True when `program` lies under /usr (but for /usr/local, which is the administrator's own,
// outside any package) or when `listed` knows it.
bool installed_by_package_manager(const std::filesystem::path& program, const PackageQuery& listed);

// Asks dpkg (`dpkg-query -S`); false where there is no dpkg. Blocks: for a worker thread.
bool dpkg_lists(const std::filesystem::path& file);

}  // namespace sonalto::updater
