// The files in fixtures/ beside this header, made by real tools with fixtures/make_fixtures.sh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace sonalto::updater {

inline std::string read_fixture(std::string_view name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
  auto bytes = files::read_file(path);
  EXPECT_TRUE(bytes.has_value()) << path << ": " << bytes.error();
  return bytes.value_or("");
}

}  // namespace sonalto::updater
