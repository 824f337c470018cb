// The window's place across runs, over the in-memory platform: kept when the program ends, given
// to the next run's window.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "shell/program.h"
#include "tests/support/temp_dir.h"

namespace sonalto::shell {
namespace {

using platform::memory::MemoryPlatform;

// The test runs the program twice over one data folder: the first run is moved by hand and quits,
// the second must open where the first ended.
TEST(WindowPlaceAcrossRuns, TheEndingRunKeepsItAndTheNextRunsWindowGetsIt) {
  testing::TempDir temp;
  ShellConfig config;
  config.display_name = "Sonalto";
  config.version = "2.0.6";
  config.start_url = "https://music.orchard.com";
  config.data_dir = temp.path() / "app.sonalto.Sonalto";
  // Both flags are true, so a place that lost either one on its way through the file would fail
  // the comparisons below.
  const platform::WindowPlace placed{{100, 80, 900, 600}, true, true};
  {
    MemoryPlatform memory;
    Program program(memory.platform(), config);
    ASSERT_TRUE(program.start());
    memory.loop.run_until_idle();
    EXPECT_EQ(memory.window().spec.place, std::nullopt) << "a first run has no place yet";
    memory.window().where = placed;
    memory.window().maximized = true;
    memory.tray_icon().choose("Quit");
    memory.loop.run_until_idle();
    memory.loop.reset();
  }
  EXPECT_EQ(platform::load_window_place(config.data_dir / "window.json"), placed);

  // A fresh platform shares nothing with the first run except `config`, so the place can reach
  // this window only through the data folder.
  MemoryPlatform next;
  Program again(next.platform(), config);
  ASSERT_TRUE(again.start());
  next.loop.run_until_idle();
  EXPECT_EQ(next.window().spec.place, placed);
  next.loop.reset();
}

}  // namespace
}  // namespace sonalto::shell
