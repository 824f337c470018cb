/*
 * Pins down the text of the settings file, how it is parsed, repaired and saved, and the atomic
 * file writes beneath, mostly against real files in a temporary directory made anew for each test
 * that needs one. Formatting, parsing and clamping are checked in memory; the load and save tests
 * compare the returned record with what is left on disk, often down to the list of names. Failures
 * are provoked with a file size limit, a path blocked by another kind of file, or missing
 * permissions, to show that old content survives and no temporary file stays behind.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/files.h"

namespace sonalto::app {
namespace {

namespace fs = std::filesystem;
using sonalto::testing::with_file_size_limit;
using namespace std::string_view_literals;
using json::Value;

// Compared byte for byte: the opacity is written as 1.0, not 1, and no newline follows the closing
// brace. Its length also serves as a size limit in a save test below.
constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"opacity\": 1.0,\n"
    "  \"alwaysOnTop\": false,\n"
    "  \"startMinimised\": false\n"
    "}";

// The suites further down are aliases of this fixture, so they share its set-up and helpers while
// their tests run under separate suite names.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sonalto-test-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the path can be taken from the
    // string only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // One test takes the write permission off the directory; without giving it back, the files
    // inside could not be removed.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  // Static, so that the lambdas without a capture in the table of failing writes can call it.
  static void write(const fs::path& path, std::string_view bytes) {
    sonalto::testing::write(path, bytes);
  }
  static std::string read(const fs::path& path) { return sonalto::testing::read(path); }
  // Every name in the directory, to catch leftover temporary files.
  std::set<std::string> names() const {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      result.insert(entry.path().filename().string());
    }
    return result;
  }

  fs::path dir_;
};

// Tells an untouched file from one rewritten with the same bytes: replacing it through a rename
// changes the inode, and writing in place changes the modification time.
struct FileIdentity {
  ino_t inode;
  timespec mtime;
  std::string bytes;
  bool operator==(const FileIdentity& o) const {
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           bytes == o.bytes;
  }
};

// Does not fail by itself: a failed stat leaves zeros and a failed read an empty string.
FileIdentity identity(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  auto bytes = files::read_file(path);
  return {st.st_ino, st.st_mtim, bytes ? *bytes : std::string()};
}

mode_t permission_bits(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  // The mask drops the file type from the mode and keeps the permission, set-id and sticky bits.
  return st.st_mode & 07777;
}

// The lower bound is 0.35. A narrow band around 0.94 becomes fully opaque: 0.9399 and 0.94005 give
// 1.0, while 0.93989 and 0.9401 on either side pass unchanged. Input that is not finite gives 1.0,
// so minus infinity does not end at the lower bound as -1.0 does.
TEST(ClampOpacity, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    double out;
  } cases[] = {
      {0.2, 0.35},    {0.35, 0.35},        {-1.0, 0.35},     {0.5, 0.5},         {0.94, 1.0},
      {0.94005, 1.0}, {0.9399, 1.0},       {0.9401, 0.9401}, {0.93989, 0.93989}, {1.0, 1.0},
      {3.0, 1.0},     {std::nan(""), 1.0}, {inf, 1.0},       {-inf, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clamp_opacity(c.in), c.out);
  }
}

TEST(SettingsFormat, DefaultsAreFiveLines) {
  EXPECT_EQ(serialize_settings(PersistedSettings{}), kDefaultFile);
}

// Differs from the defaults in every field. The keys are given in an order that tells sorting from
// keeping: x before w in the bounds, and a mix of upper and lower case in the extra values.
PersistedSettings full_record() {
  PersistedSettings s;
  s.opacity = 0.5;
  s.always_on_top = true;
  s.start_minimised = true;
  s.window_bounds = Value::object({{"x", 10}, {"w", 800.5}});
  s.extra = {{"zList", Value::array({1, "a"})}, {"Zed", Value(nullptr)}, {"p", Value("é")}};
  return s;
}

// Byte order puts capitals first, so Zed (0x5a) comes before p (0x70) and zList (0x7a). The
// members of windowBounds are not sorted and keep x before w, and é is written as it is, not as an
// escape.
TEST(SettingsFormat, FileOrderIsKnownKeysThenExtraByByteOrder) {
  EXPECT_EQ(serialize_settings(full_record()),
            "{\n"
            "  \"opacity\": 0.5,\n"
            "  \"alwaysOnTop\": true,\n"
            "  \"startMinimised\": true,\n"
            "  \"windowBounds\": {\n"
            "    \"x\": 10,\n"
            "    \"w\": 800.5\n"
            "  },\n"
            "  \"Zed\": null,\n"
            "  \"p\": \"é\",\n"
            "  \"zList\": [\n"
            "    1,\n"
            "    \"a\"\n"
            "  ]\n"
            "}");
}

// An extra value under a known name is dropped on writing. Written out, it would repeat the key,
// and the parser refuses a file that repeats a known key.
TEST(SettingsFormat, ExtraCannotShadowKnownKeys) {
  PersistedSettings s;
  s.extra["opacity"] = Value(0.2);
  EXPECT_EQ(serialize_settings(s), kDefaultFile);
}

TEST(SettingsFormat, ParseReadsBackWhatSerializeWrites) {
  const PersistedSettings s = full_record();
  const auto parsed = parse_settings(serialize_settings(s));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, s);
}

TEST(ParseSettings, Accepts) {
  PersistedSettings on_top_half;
  on_top_half.opacity = 0.5;
  on_top_half.always_on_top = true;
  on_top_half.window_bounds = Value::array();
  on_top_half.extra["z"] = Value(3);

  PersistedSettings minimised;
  minimised.start_minimised = true;

  PersistedSettings integer_opacity;
  integer_opacity.opacity = 3.0;  // repaired by load_settings, not here

  // A null windowBounds reads as absent, and bounds of another kind, such as an empty array, are
  // kept. An unknown key may be repeated and its last value wins: z is first [1], then 3. Known
  // keys may come in any order among the others.
  const struct {
    std::string_view text;
    PersistedSettings expected;
  } cases[] = {
      {"{}", PersistedSettings{}},
      {" \r\n\t{\"windowBounds\": null}\n", PersistedSettings{}},
      {R"({"startMinimised": true})", minimised},
      {R"({"opacity": 3})", integer_opacity},
      {R"({"z": [1], "windowBounds": [], "opacity": 5e-1, "z": 3, "alwaysOnTop": true})",
       on_top_half},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_settings(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// Every text the loader must replace with the defaults.
constexpr std::string_view kBrokenFiles[] = {
    "",
    "\xEF\xBB\xBF{}",
    R"({"opacity": 0.5, "opacity": 0.5})",
    R"({"alwaysOnTop": false, "alwaysOnTop": false})",
    R"({"windowBounds": null, "windowBounds": 1})",
    R"({"alwaysOnTop": "true"})",
    R"({"startMinimised": 1})",
    R"({"opacity": "1"})",
    R"({"opacity": null})",
    R"({"opacity": 1}x)",
    R"({"opacity": 1}{})",
    "[]",
    "\"settings\"",
    "{\"opacity\": 1",
};

// The same texts feed the loader test further down. They show that a byte order mark, a repeated
// known key even with equal values, a known key of the wrong kind, text after the object and a
// root that is not an object each make the whole file unusable.
TEST(ParseSettings, Rejects) {
  for (const std::string_view text : kBrokenFiles) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_settings(text).has_value());
  }
}

// Defaults cannot fail as a file can: a value of the wrong kind is passed over and the built-in
// one stays. The opacity is clamped here, so 0.2 becomes 0.35 and 7 becomes 1.0. Null bounds are
// kept as a null value, whereas null in a file means no bounds.
TEST(SettingsFromDefaults, Table) {
  PersistedSettings clamped;
  clamped.opacity = 0.35;
  PersistedSettings flags;
  flags.always_on_top = true;
  flags.start_minimised = true;
  PersistedSettings null_bounds;
  null_bounds.window_bounds = Value(nullptr);
  PersistedSettings host;
  host.extra["nimbusHost"] = Value("second");

  const struct {
    const char* name;
    SettingsDefaults defaults;
    PersistedSettings expected;
  } cases[] = {
      {"empty", {}, PersistedSettings{}},
      {"opacity clamped", {{"opacity", Value(0.2)}}, clamped},
      {"integer opacity", {{"opacity", Value(7)}}, PersistedSettings{}},
      {"non-number opacity ignored", {{"opacity", Value("0.5")}}, PersistedSettings{}},
      {"non-boolean flag is false", {{"alwaysOnTop", Value("yes")}}, PersistedSettings{}},
      {"flags", {{"alwaysOnTop", Value(true)}, {"startMinimised", Value(true)}}, flags},
      {"bounds kept whatever the kind", {{"windowBounds", Value(nullptr)}}, null_bounds},
      {"later extra wins", {{"nimbusHost", Value("first")}, {"nimbusHost", Value("second")}}, host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_from_defaults(c.defaults), c.expected);
  }
}

using LoadSettings = TempDir;

TEST_F(LoadSettings, MissingFileWritesDefaults) {
  const fs::path path = dir_ / "data" / "app" / "settings.json";
  ::umask(022);
  const auto loaded = load_settings(path, {});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(read(path), kDefaultFile);
  // Under the umask 022 a file created with the usual 0666 would end as 0644 and a directory as
  // 0755, so these modes show that private ones were asked for.
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_EQ(permission_bits(dir_ / "data"), 0700u);

  // A default under a name the settings do not know is saved too, after the known keys.
  const fs::path other = dir_ / "other.json";
  const auto with_defaults = load_settings(other, {{"nimbusHost", Value("www.example.com")}});
  ASSERT_TRUE(with_defaults.has_value()) << with_defaults.error();
  EXPECT_EQ(read(other),
            "{\n"
            "  \"opacity\": 1.0,\n"
            "  \"alwaysOnTop\": false,\n"
            "  \"startMinimised\": false,\n"
            "  \"nimbusHost\": \"www.example.com\"\n"
            "}");
}

TEST_F(LoadSettings, BrokenFileIsKeptAsideAndReplacedByDefaults) {
  const fs::path path = dir_ / "settings.json";
  const SettingsDefaults defaults = {{"nimbusHost", Value("h")}};
  const PersistedSettings expected = settings_from_defaults(defaults);
  // The rounds share one directory, so from the second on a settings.json.broken is already there
  // and must be replaced by the newer broken text.
  for (const std::string_view text : kBrokenFiles) {
    SCOPED_TRACE(text);
    write(path, text);
    ::testing::internal::CaptureStderr();
    const auto loaded = load_settings(path, defaults);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(*loaded, expected);
    EXPECT_EQ(read(path), serialize_settings(expected));
    EXPECT_EQ(read(dir_ / "settings.json.broken"), text);
    // The reason between the brackets differs from text to text, so only the fixed start and end
    // of the line are compared.
    EXPECT_TRUE(log.starts_with("[settings] settings.json is unusable (")) << log;
    EXPECT_TRUE(log.ends_with("): kept as settings.json.broken, starting with the defaults\n"))
        << log;
    // Exactly two names: no numbered copies pile up and no temporary file is left.
    EXPECT_EQ(names(), (std::set<std::string>{"settings.json", "settings.json.broken"}));
  }
}

TEST_F(LoadSettings, OversizedFileIsKeptAsideUnread) {
  const fs::path path = dir_ / "settings.json";
  // Valid JSON in itself, so only its size can be the reason to refuse it: the x characters alone
  // fill the limit and the text around them goes past it.
  const std::string big =
      "{\"opacity\": 0.5, \"x\": \"" + std::string(k_max_settings_bytes, 'x') + "\"}";
  write(path, big);
  ::testing::internal::CaptureStderr();
  const auto loaded = load_settings(path, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(read(dir_ / "settings.json.broken"), big);
  EXPECT_EQ(read(path), kDefaultFile);
  EXPECT_EQ(log,
            "[settings] settings.json is unusable (larger than 1048576 bytes): kept as "
            "settings.json.broken, starting with the defaults\n");
}

// Nothing that is not a regular file is opened: a FIFO would block the start for ever.
TEST_F(LoadSettings, FifoIsAnErrorAndNeverOpened) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const auto loaded = load_settings(path, {});
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "read " + path.string() + ": not a regular file");
  // Unlike a file with broken text, a FIFO is neither moved aside nor replaced by the defaults:
  // the caller gets the error and the name stays as it was.
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json"}));
}

// A rewrite happens only where clamping changes the opacity: 0.2 is saved as 0.35, while a missing
// opacity or a layout without spaces is no reason to touch the file.
TEST_F(LoadSettings, ExistingFileIsRepairedOnlyWhenNeeded) {
  const struct {
    std::string_view text;
    double opacity;
    bool rewritten;
  } cases[] = {
      {R"({"opacity": 0.2, "nimbusHost": "h"})", 0.35, true},
      {R"({"opacity": 0.94, "nimbusHost": "h"})", 1.0, true},
      {R"({"opacity": 0.94005, "nimbusHost": "h"})", 1.0, true},
      {R"({"opacity": 0.9399, "nimbusHost": "h"})", 1.0, true},
      {R"({"opacity": 3, "nimbusHost": "h"})", 1.0, true},
      {R"({"opacity": 0.9401, "nimbusHost": "h"})", 0.9401, false},
      {R"({"opacity": 1, "nimbusHost": "h"})", 1.0, false},
      {R"({"opacity":0.35,"nimbusHost":"h"})", 0.35, false},
      {R"({"nimbusHost": "h"})", 1.0, false},
  };
  const fs::path path = dir_ / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(path, c.text);
    const FileIdentity before = identity(path);
    // The default differs from the host in the file, to show that defaults are not mixed into a
    // file that loads.
    const auto loaded = load_settings(path, {{"nimbusHost", Value("from defaults")}});
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->opacity, c.opacity);
    EXPECT_EQ(loaded->extra, (std::map<std::string, Value>{{"nimbusHost", Value("h")}}));
    if (c.rewritten) {
      EXPECT_EQ(read(path), serialize_settings(*loaded));
    } else {
      // Equal inode and time rule out even a save of identical content.
      EXPECT_EQ(identity(path), before);
    }
  }
}

TEST_F(LoadSettings, OnlyStartMinimisedIsNotRewritten) {
  const fs::path path = dir_ / "settings.json";
  write(path, R"({"startMinimised": true})");
  const FileIdentity before = identity(path);
  const auto loaded = load_settings(path, {});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  PersistedSettings expected;
  expected.start_minimised = true;
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(identity(path), before);
}

// Loading turns null bounds into none, so the key is gone from the next save, while the unknown
// array goes through unchanged.
TEST_F(LoadSettings, ExtraArrayKeptAndNullBoundsDroppedOnNextSave) {
  const fs::path path = dir_ / "settings.json";
  write(path, R"({"zList": [1, "a"], "windowBounds": null, "alwaysOnTop": true})");
  auto loaded = load_settings(path, {});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_FALSE(loaded->window_bounds.has_value());
  ASSERT_TRUE(save_settings(path, *loaded).has_value());
  EXPECT_EQ(read(path),
            "{\n"
            "  \"opacity\": 1.0,\n"
            "  \"alwaysOnTop\": true,\n"
            "  \"startMinimised\": false,\n"
            "  \"zList\": [\n"
            "    1,\n"
            "    \"a\"\n"
            "  ]\n"
            "}");
}

TEST_F(LoadSettings, NonUtf8FileIsAnErrorAndLeftAlone) {
  const fs::path path = dir_ / "settings.json";
  // The sv suffix keeps the full length: the second text holds a NUL byte, at which a plain C
  // string would end. Bytes that are not UTF-8 are an error, and the file is not set aside like
  // one with broken JSON.
  for (const std::string_view text : {"{\"nimbusHost\": \"\xFF\"}"sv, "\xFF\xFE{\0}"sv}) {
    write(path, text);
    const FileIdentity before = identity(path);
    const auto loaded = load_settings(path, {});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), path.string() + " is not valid UTF-8");
    EXPECT_EQ(identity(path), before);
  }
}

TEST_F(LoadSettings, UnreadableFileIsAnError) {
  const fs::path path = dir_ / "settings.json";
  fs::create_directory(path);  // exists, but reading it fails
  const auto loaded = load_settings(path, {});
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().rfind("read " + path.string() + ": ", 0), 0u) << loaded.error();
  EXPECT_TRUE(fs::is_directory(path));
}

// A full disk does not stop the start: the defaults hold in memory until a save succeeds.
TEST_F(LoadSettings, FailedSaveOfDefaultsRunsOnThemInMemory) {
  // A regular file where a directory is needed makes the save fail for root too, which missing
  // permissions would not.
  write(dir_ / "blocker", "not a directory");
  ::testing::internal::CaptureStderr();
  const auto loaded =
      load_settings(dir_ / "blocker" / "settings.json", {{"nimbusHost", Value("h")}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, settings_from_defaults({{"nimbusHost", Value("h")}}));
  EXPECT_EQ(log,
            "[settings] cannot save the defaults (mkdir: File exists): running on them in "
            "memory\n");
}

TEST_F(LoadSettings, BrokenFileOnAFullDiskIsKeptAndTheDefaultsHeldInMemory) {
  const fs::path path = dir_ / "settings.json";
  const std::string text = R"({"opacity": 0.5, "opacity": 0.6, "windowBounds": {"x": 1}})";
  write(path, text);
  std::expected<PersistedSettings, std::string> loaded;
  ::testing::internal::CaptureStderr();
  // Eight bytes are too few for the defaults, so saving them fails. The broken text is longer than
  // that and still arrives whole under its new name, which a copy made under this limit could not
  // do.
  with_file_size_limit(8, [&] { loaded = load_settings(path, {}); });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(read(dir_ / "settings.json.broken"), text);
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json.broken"}));
}

TEST_F(LoadSettings, FailedSaveOfRepairIsIgnored) {
  const fs::path path = dir_ / "settings.json";
  const std::string_view text = R"({"opacity": 0.2})";
  write(path, text);
  std::expected<PersistedSettings, std::string> loaded;
  with_file_size_limit(8, [&] { loaded = load_settings(path, {}); });
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // The clamped value holds in memory although the file still says 0.2.
  EXPECT_EQ(loaded->opacity, 0.35);
  EXPECT_EQ(read(path), text);
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json"}));
}

using SaveSettings = TempDir;

TEST_F(SaveSettings, FailedWriteLeavesOldFileWhole) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_TRUE(save_settings(path, PersistedSettings{}).has_value());
  std::expected<void, std::string> saved;
  // The limit is the length of the old file. The full record is longer, so its write breaks off
  // partway, and the old file must not have been touched by then.
  with_file_size_limit(kDefaultFile.size(), [&] { saved = save_settings(path, full_record()); });
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().rfind("write tmp: ", 0), 0u) << saved.error();
  EXPECT_EQ(read(path), kDefaultFile);
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json"}));
}

TEST_F(SaveSettings, UnwritableDirectoryLeavesOldFileWhole) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_TRUE(save_settings(path, PersistedSettings{}).has_value());
  // Read and execute still allow the old file to be opened, but no new name can be created beside
  // it, so the save fails at its temporary file.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write whatever the permission bits say, and the failure under test would not occur.
  if (::access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
  const auto saved = save_settings(path, full_record());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().rfind("write tmp: ", 0), 0u) << saved.error();
  EXPECT_EQ(read(path), kDefaultFile);
}

using AtomicWrite = TempDir;

TEST_F(AtomicWrite, CreatesAndReplaces) {
  const fs::path path = dir_ / "cookies.json";
  ::umask(022);
  ASSERT_TRUE(files::write_file_atomically(path, "first", 0600).has_value());
  EXPECT_EQ(permission_bits(path), 0600u);
  // The length is given because the text starts with a NUL byte: NUL, 0xFF, a space and six
  // letters make 9.
  const std::string binary("\0\xFF second", 9);
  ASSERT_TRUE(files::write_file_atomically(path, binary, 0644).has_value());
  EXPECT_EQ(read(path), binary);
  ASSERT_TRUE(files::write_file_atomically(path, "", 0600).has_value());
  EXPECT_EQ(read(path), "");
  EXPECT_EQ(names(), (std::set<std::string>{"cookies.json"}));
}

// Each case fails at another stage: creating the temporary file, renaming it over the target, or
// writing its content. The setup prepares the directory and returns the path to write.
TEST_F(AtomicWrite, FailureLeavesNoTemporaryFile) {
  const struct {
    const char* name;
    std::function<fs::path(const fs::path&)> setup;
    rlim_t size_limit;
    std::string_view prefix;
  } cases[] = {
      {"missing directory", [](const fs::path& d) { return d / "missing" / "f.json"; },
       RLIM_INFINITY, "write tmp: "},
      {"target is a directory",
       [](const fs::path& d) {
         // A file cannot be renamed over a directory, so the content is written in full and only
         // the last step fails.
         fs::create_directories(d / "f.json" / "inside");
         return d / "f.json";
       },
       RLIM_INFINITY, "rename: "},
      {"write fails midway",
       [](const fs::path& d) {
         write(d / "f.json", "old");
         return d / "f.json";
       },
       100, "write tmp: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left under this name, be it a directory or a file.
    fs::remove_all(dir_ / "f.json");
    const fs::path path = c.setup(dir_);
    // Taken after the setup, which may itself create f.json.
    const std::set<std::string> before = names();
    std::expected<void, std::string> written;
    with_file_size_limit(c.size_limit, [&] {
      written = files::write_file_atomically(path, std::string(1000, 'x'), 0600);
    });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().rfind(c.prefix, 0), 0u) << written.error();
    // Something must follow the prefix: the reason for the failure.
    EXPECT_GT(written.error().size(), c.prefix.size());
    EXPECT_EQ(names(), before);
  }
  // Only the last case writes this content, and its failed write of 1000 bytes under a limit of
  // 100 must have left it whole.
  EXPECT_EQ(read(dir_ / "f.json"), "old");
}

// Writers on several threads never share a temporary file, and a reader only ever sees one
// writer's content whole.
TEST_F(AtomicWrite, ConcurrentWritersAndReaders) {
  const fs::path path = dir_ / "cookies.json";
  constexpr std::size_t kSize = 256 * 1024;
  ASSERT_TRUE(files::write_file_atomically(path, std::string(kSize, 'a'), 0600).has_value());
  // One slot for each thread, 0 to 7 for the writers and 8 for the reader, so no lock is needed;
  // the slots are read after the joins.
  std::vector<std::string> failures(9);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each writer fills the file with one letter of its own, b to i, over the first content of
      // a. A whole file therefore holds a single letter, and a mix gives away a torn read.
      const std::string content(kSize, static_cast<char>('b' + t));
      for (int i = 0; i < 20; ++i) {
        if (auto r = files::write_file_atomically(path, content, 0600); !r) {
          failures[t] = r.error();
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      const auto text = files::read_file(path);
      // The size is tested first, so front() is not called on an empty text.
      if (!text || text->size() != kSize ||
          text->find_first_not_of(text->front()) != std::string::npos) {
        failures[8] = "torn read";
      }
    }
  });
  for (std::thread& thread : threads)
    thread.join();
  for (const std::string& failure : failures)
    EXPECT_EQ(failure, "");
  EXPECT_EQ(names(), (std::set<std::string>{"cookies.json"}));
}

using FileHelpers = TempDir;

TEST_F(FileHelpers, ReadFileReportsSystemMessage) {
  // The message is the system's alone, without the path; load_settings puts the path in front of
  // its own read errors.
  const auto missing = files::read_file(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(FileHelpers, CreateDirectories) {
  ::umask(022);
  const fs::path deep = dir_ / "a" / "b" / "c";
  // Joining an empty name adds a trailing slash, which must not count as one more directory to
  // create.
  ASSERT_TRUE(files::create_directories(deep / "", 0700).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(permission_bits(dir_ / "a"), 0700u);
  EXPECT_EQ(permission_bits(deep), 0700u);
  // Directories that exist already count as success.
  EXPECT_TRUE(files::create_directories(deep, 0700).has_value());

  // A regular file in the way is an error both as a parent and as the last name: that the path
  // exists is not enough, it must be a directory.
  write(dir_ / "file", "x");
  const auto blocked = files::create_directories(dir_ / "file" / "sub", 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory");
  EXPECT_FALSE(files::create_directories(dir_ / "file", 0700).has_value());
}

}  // namespace
}  // namespace sonalto::app
