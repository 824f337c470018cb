/*
 * Runs the updater from end to end against an in-memory network, desktop and event loop, but with
 * real files in a temporary folder and real signatures. A test offers a release, starts a check,
 * lets the loop run dry, and then looks at the program on disk, the messages, the restarts and the
 * requests made. Starting the program again replaces the in-memory platform and keeps the folder,
 * so what one run installs is what the next one finds. The remaining tests call the folder checks
 * and the record of the last installation directly.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <fstream>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "tests/support/temp_dir.h"
#include "updater/install.h"
#include "updater/installed.h"
#include "updater/minisign.h"

namespace sonalto::updater {
namespace {

using platform::memory::MemoryPlatform;

constexpr std::string_view kManifestUrl = "https://updates.example/latest.json";
constexpr std::string_view kPackageUrl = "https://updates.example/sonalto-2.0.7";

// A release key made for the test, signing as minisign does ("ED": Ed25519 over BLAKE2b-512).
struct ReleaseKey {
  ReleaseKey() {
    // `sodium_init` returns 1 when the library was already initialised by an earlier key, so
    // anything but a negative result is success.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }

  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  // The configured form: base64 of the public key file.
  std::string public_key_base64() const {
    // The binary key is a two-byte algorithm mark, the eight-byte key id and the 32-byte public
    // key, 42 bytes in all. The mark here is "Ed", while the signature line below uses "ED" for
    // the prehashed form.
    std::string key = "Ed" + key_id + std::string(public_key.begin(), public_key.end());
    return base64_encode("untrusted comment: test key\n" + base64_encode(key) + "\n");
  }

  // The manifest's form: base64 of the .minisig file.
  std::string sign(std::string_view package, std::string_view trusted_comment) const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // The null key and zero length select the plain, unkeyed hash. The hash is what gets signed,
    // not the package itself.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                       nullptr, 0);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
    // The second signature covers the first one's 64 raw bytes followed by the comment text,
    // without the "trusted comment: " label. That ties the comment to this package, so the version
    // named in it cannot be swapped without the signature failing.
    std::string global_message(signature.begin(), signature.end());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key.data());
    // 2 + 8 + 64 = 74 bytes before base64. The id has to be the same one that `public_key_base64`
    // writes, as it names the key that signed.
    std::string line = "ED" + key_id + std::string(signature.begin(), signature.end());
    return base64_encode("untrusted comment: test\n" + base64_encode(line) +
                         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                         base64_encode(std::string(global.begin(), global.end())) + "\n");
  }
};

// An executable for this machine as far as the updater looks: an ELF header, then `text`.
std::string program(std::string_view text) {
  // 64 bytes is the size of a 64-bit ELF header. Fields that are not set below stay zero, which
  // also supplies the high bytes of the two-byte fields at 16 and 18.
  std::string bytes(64, '\0');
  bytes.replace(0, 4, "\177ELF");
  bytes[4] = 2;   // 64-bit
  bytes[5] = 1;   // little-endian
  bytes[6] = 1;   // version
  bytes[16] = 3;  // position-independent executable
#if defined(__x86_64__)
  bytes[18] = 62;
#elif defined(__aarch64__)
  // 183 does not fit in a signed `char`, so the conversion is spelled out; the byte stored is 0xB7
  // either way.
  bytes[18] = static_cast<char>(183);
#endif
  return bytes + std::string(text);
}

std::string manifest(std::string_view version, std::string_view signature) {
  // Both architectures get the same address and signature, so a test finds an entry for the
  // machine it was built on. The values are pasted in unescaped, which holds as long as they
  // contain no quotes or backslashes; base64 has neither.
  return R"({"version": ")" + std::string(version) + R"(", "platforms": {"linux-x86_64": )" +
         R"({"url": ")" + std::string(kPackageUrl) + R"(", "signature": ")" +
         std::string(signature) + R"("}, "linux-aarch64": {"url": ")" + std::string(kPackageUrl) +
         R"(", "signature": ")" + std::string(signature) + R"("}}})";
}

// Keeps one temporary folder and one release key for the whole test while the platform and the
// updater are replaced on every start of the program.
class UpdateCheck : public ::testing::Test {
 protected:
  // GoogleTest calls `SetUp` after the constructor, and `SetUp` needs the executable's path from
  // the platform made here.
  UpdateCheck() { start_program(); }

  // One run of the program from the file on disk; the data folder outlives it.
  void start_program(std::string version = "2.0.6") {
    // The old updater was given the old platform's loop, network and desktop, so it has to go
    // before the platform does.
    updater.reset();
    memory = std::make_unique<MemoryPlatform>();
    memory->loop.held_threads.clear();
    // Only the path is set. The file stays as the previous run left it, which is how a restart
    // comes to see an installed package.
    memory->desktop.executable = temp.path() / "bin" / "sonalto";
    UpdaterSettings settings{"Sonalto",
                             std::move(version),
                             {std::string(kManifestUrl)},
                             key.public_key_base64(),
                             temp.path() / "data",
                             true,
                             [this](const std::filesystem::path&) { return listed_by_dpkg; }};
    ASSERT_TRUE(files::create_directories(settings.data_dir, 0700));
    updater = std::make_unique<Updater>(memory->loop, memory->http, memory->desktop, settings,
                                        [this](std::function<void()> restart) {
                                          ++cookie_saves;
                                          restart();
                                        });
  }

  // Serves a release whose package and signature agree. The entries live in the current platform,
  // so a later `start_program` drops them and the release has to be offered again. The comment is
  // signed as given and may name another version than the manifest.
  void offer(std::string_view version, const std::string& package, std::string_view comment) {
    memory->http.web[std::string(kManifestUrl)] =
        platform::HttpResponse{200, manifest(version, key.sign(package, comment)), {}};
    memory->http.web[std::string(kPackageUrl)] = platform::HttpResponse{200, package, {}};
  }

  void check(bool interactive) {
    if (interactive) {
      updater->check_now();
    } else {
      updater->start_periodic_checks();
    }
    // Either kind of check is merely started above; the download, the installation and the
    // messages have happened once the loop is idle.
    memory->loop.run_until_idle();
  }

  int downloads() const {
    int count = 0;
    // Manifest requests are left out of the count. The request list belongs to the platform, so
    // the count starts from zero with each run.
    for (const auto& request : memory->http.requests)
      count += request.url == kPackageUrl;
    return count;
  }
  // A file that cannot be read gives an empty string, which matches none of the programs the tests
  // compare it with.
  std::string on_disk() const { return files::read_file(memory->desktop.executable).value_or(""); }
  std::vector<std::string> titles() const {
    std::vector<std::string> result;
    for (const auto& [title, text] : memory->desktop.messages)
      result.push_back(title);
    return result;
  }

  // The order matters at the end of a test: members are destroyed from the last to the first, so
  // the updater goes before its platform and the folder goes last.
  testing::TempDir temp;
  ReleaseKey key;
  std::unique_ptr<MemoryPlatform> memory;
  std::unique_ptr<Updater> updater;
  int cookie_saves = 0;
  bool listed_by_dpkg = false;
  const std::string old_program = program("sonalto 2.0.6");
  const std::string comment_207 = "timestamp:1765000000\tfile:sonalto\tversion:2.0.7";

  void SetUp() override {
    // Nothing else creates the "bin" folder, and the atomic write needs it to exist.
    ASSERT_TRUE(files::create_directories(temp.path() / "bin", 0700));
    ASSERT_TRUE(files::write_file_atomically(memory->desktop.executable, old_program, 0755));
  }
};

TEST_F(UpdateCheck, InstallsOnceThenReportsAProgramThatStillSaysItIsOld) {
  // The package's program reports 2.0.6 although it was signed as 2.0.7.
  const std::string package = program("sonalto 2.0.6, signed as 2.0.7");
  offer("2.0.7", package, comment_207);
  check(false);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(on_disk(), package);
  EXPECT_EQ(memory->desktop.restarts, 1);
  EXPECT_EQ(cookie_saves, 1);
  // The record pairs the version with the hash of the package bytes, and it is this pair that the
  // restarted program compares with the file on disk.
  EXPECT_EQ(read_installed(temp.path() / "data" / "update.json"),
            (InstalledRelease{"2.0.7", sha256_hex(package)}));

  // The restarted program still says 2.0.6 and is offered 2.0.7 again: it reports instead of
  // installing, whether the check was asked for or not.
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    // This makes a new platform, so restarts, messages and downloads count from zero again.
    // `cookie_saves` belongs to the fixture and carries on, which is why it is still 1 after the
    // loop.
    start_program("2.0.6");
    offer("2.0.7", package, comment_207);
    check(interactive);
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(memory->desktop.restarts, 0);
    if (interactive) {
      ASSERT_EQ(memory->desktop.messages.size(), 1u);
      EXPECT_EQ(memory->desktop.messages[0].first, "Sonalto — Update Failed");
      EXPECT_EQ(memory->desktop.messages[0].second,
                "Version 2.0.7 was installed, but this copy of Sonalto still reports version "
                "2.0.6. The release will not be installed again.");
    } else {
      EXPECT_TRUE(memory->desktop.messages.empty());
    }
  }
  EXPECT_EQ(cookie_saves, 1);

  // A newer release is installed as usual.
  const std::string next = program("sonalto 2.0.8");
  // The refusal holds for the recorded version alone. The program still says 2.0.6, but 2.0.8
  // differs from the recorded 2.0.7 and goes through.
  offer("2.0.8", next, "version:2.0.8");
  check(false);
  EXPECT_EQ(on_disk(), next);
  EXPECT_EQ(memory->desktop.restarts, 1);
}

TEST_F(UpdateCheck, ARecordWhoseProgramIsNotOnDiskAllowsOneMoreInstallation) {
  // An installation that stopped between the record and the program, or a program put back by
  // hand: the record's hash does not match what runs.
  const std::string package = program("sonalto 2.0.7");
  ASSERT_TRUE(files::create_directories(temp.path() / "data", 0700));
  // The record claims the new package while the file on disk is still `old_program` from `SetUp`,
  // so the two hashes differ.
  ASSERT_TRUE(
      write_installed(temp.path() / "data" / "update.json", {"2.0.7", sha256_hex(package)}));
  offer("2.0.7", package, comment_207);
  check(false);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(on_disk(), package);
  EXPECT_EQ(memory->desktop.restarts, 1);
}

TEST_F(UpdateCheck, AFailedUpdateLeavesTheProgramAsItWas) {
  const std::string package = program("sonalto 2.0.7");
  struct Case {
    std::string name;
    std::string served;        // the bytes the host serves for the package
    std::string signed_bytes;  // what the signature is made over
    std::string comment;
    std::string error;
  };
  // Each row breaks one condition and keeps the others valid. The shell script, for instance, is
  // correctly signed for 2.0.7 and is turned down just for not being ELF.
  const Case cases[] = {
      {"bad signature", package, package + "other", comment_207,
       "signature verification failed: the package does not match its signature"},
      {"no version signed", package, package, "timestamp:1765000000\tfile:sonalto",
       "the signed package names no version in its trusted comment"},
      {"older version signed", package, package, "version:2.0.5",
       "the signed package is for version 2.0.5, but the release is version 2.0.7"},
      {"not a program", "#!/bin/sh\n", "#!/bin/sh\n", comment_207,
       "the package is not a program: it is no ELF file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_program();
    // `start_program` leaves this counter alone, so it is cleared by hand for each case.
    cookie_saves = 0;
    memory->http.web[std::string(kManifestUrl)] =
        platform::HttpResponse{200, manifest("2.0.7", key.sign(c.signed_bytes, c.comment)), {}};
    memory->http.web[std::string(kPackageUrl)] = platform::HttpResponse{200, c.served, {}};
    check(true);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Sonalto — Update Available", "Sonalto — Update Failed"}));
    EXPECT_EQ(memory->desktop.messages.back().second,
              "Could not install the update.\n\n" + c.error);
    EXPECT_EQ(on_disk(), old_program);
    // The data folder is shared by all the cases, so a record written by a failed update would
    // also show up in the cases after it.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "data" / "update.json"));
    // The cookies were not saved for a restart, and the program did not restart.
    EXPECT_EQ(cookie_saves, 0);
    EXPECT_EQ(memory->desktop.restarts, 0);
  }
}

TEST_F(UpdateCheck, AProgramInAFolderThatCannotBeWrittenSaysWhyAndDownloadsNothing) {
  offer("2.0.7", program("sonalto 2.0.7"), comment_207);
  // A folder that is not there is one this user cannot write, whoever runs the test.
  memory->desktop.executable = temp.path() / "gone" / "sonalto";
  check(true);
  // There is no "Update Available" message first, unlike in the failures above: the folder is
  // examined before the update is announced or fetched.
  EXPECT_EQ(titles(), std::vector<std::string>{"Sonalto — Update Failed"});
  EXPECT_EQ(memory->desktop.messages.back().second,
            "Could not install the update.\n\n" + (temp.path() / "gone").string() +
                " is not writable by you: No such file or directory. A copy installed for all "
                "users is kept up to date by the system's package manager.");
  EXPECT_EQ(downloads(), 0);
  EXPECT_EQ(cookie_saves, 0);
}

TEST_F(UpdateCheck, ACopyThePackageManagerOwnsFetchesNothingAndSaysWhy) {
  offer("2.0.7", program("sonalto 2.0.7"), comment_207);
  listed_by_dpkg = true;
  // The run is started anew with the flag already set, so it is a packaged copy from its first
  // moment.
  start_program();
  for (bool interactive : {false, true})
    check(interactive);
  EXPECT_TRUE(memory->http.requests.empty());
  EXPECT_EQ(on_disk(), old_program);
  // Two checks give one message: the periodic one stays silent and the requested one explains
  // itself.
  EXPECT_EQ(titles(), std::vector<std::string>{"Sonalto — Check for Updates"});
  EXPECT_EQ(memory->desktop.messages.back().second,
            "Sonalto is installed by your package manager; it updates with the system");
}

TEST(InstallPlaces, TheProgramsFolderDecidesAndTheMessageSaysWhatIsWrong) {
  std::filesystem::path program = "/opt/sonalto/sonalto";
  // Collects the folders that were probed, to show that the program's own folder is asked about
  // and the data folder is not.
  std::vector<std::filesystem::path> asked;
  auto read_only = [&](const std::filesystem::path& folder) -> std::expected<void, std::string> {
    asked.push_back(folder);
    return std::unexpected(folder.string() + " is not writable by you: Read-only file system");
  };
  auto places = install_places(program, "/data", read_only);
  ASSERT_FALSE(places);
  // The probe's own text comes first, and `install_places` adds the full stop and the sentence
  // about the package manager.
  EXPECT_EQ(places.error(),
            "/opt/sonalto is not writable by you: Read-only file system. A copy installed for "
            "all users is kept up to date by the system's package manager.");
  EXPECT_EQ(asked, std::vector<std::filesystem::path>{"/opt/sonalto"});

  auto writable = [](const std::filesystem::path&) -> std::expected<void, std::string> {
    return {};
  };
  places = install_places(program, "/data", writable);
  ASSERT_TRUE(places);
  EXPECT_EQ(places->program, program);
  EXPECT_EQ(places->record, std::filesystem::path("/data") / k_installed_file);

  // When the program's path could not be found out, that error is passed on as it is, without the
  // advice about packages.
  EXPECT_EQ(install_places(std::unexpected(std::string("no /proc")), "/data", writable).error(),
            "no /proc");
}

TEST(InstallPlaces, TheFolderCheckNamesTheFolderAndTheSystemsReason) {
  testing::TempDir temp;
  EXPECT_TRUE(folder_writable(temp.path()));
  auto missing = folder_writable(temp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (temp.path() / "missing").string() +
                                 " is not writable by you: No such file or directory");
}

TEST_F(UpdateCheck, TheProgramGetsReadyToEndOnlyOnceTheReleaseIsInPlace) {
  const std::string package = program("sonalto 2.0.7");
  offer("2.0.7", package, comment_207);
  check(false);
  EXPECT_EQ(memory->desktop.restarts, 1);
  EXPECT_EQ(cookie_saves, 1);
  EXPECT_EQ(on_disk(), package);
}

TEST_F(UpdateCheck, ASecondCheckWhileOneRunsIsIgnored) {
  // The offered version equals the running one, so the check ends without installing and the
  // fixture's program stays in place.
  offer("2.0.6", program("same"), "version:2.0.6");
  // The loop does not run between these calls, so the first check is still under way when the
  // other four arrive. One thread named "updater" is spawned for all five.
  for (int click = 0; click < 5; ++click)
    updater->check_now();
  memory->loop.run_until_idle();
  EXPECT_EQ(std::count(memory->loop.spawned.begin(), memory->loop.spawned.end(), "updater"), 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"Sonalto — Up to Date"});
  // Once it has ended, the next one runs.
  updater->check_now();
  memory->loop.run_until_idle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Sonalto — Up to Date", "Sonalto — Up to Date"}));
}

TEST(InstalledRecord, ReadsBackWhatItWritesAndNothingElse) {
  const InstalledRelease record{"2.0.7", sha256_hex("package")};
  // A fixed digest pins down both the algorithm and the lowercase hex form, which the record
  // format relies on.
  EXPECT_EQ(record.sha256, "bc4a71180870f7945155fbb02f4b0a2e3faa2a62d6d31b7039013055ed19869a");
  EXPECT_EQ(installed_from_json(installed_to_json(record)), record);
  const std::string hash(64, 'a');
  const std::string bad[] = {
      "",
      "[]",
      R"({"version": "2.0.7"})",
      R"({"sha256": ")" + hash + R"("})",
      R"({"version": "two", "sha256": ")" + hash + R"("})",
      R"({"version": 2, "sha256": ")" + hash + R"("})",
      R"({"version": "2.0.7", "sha256": ")" + hash.substr(1) + R"("})",
      R"({"version": "2.0.7", "sha256": ")" + std::string(64, 'A') + R"("})",
      R"({"version": "2.0.7", "sha256": ")" + hash + R"(")",
  };
  // Near misses matter most here: a 63-digit hash, uppercase digits, a version given as a number,
  // and a text cut off before its closing brace. All of them give the same error, so a damaged
  // record is never half used.
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(installed_from_json(text),
              std::unexpected(std::string("not a record of an installed release")));
  }
}

TEST(InstalledRecord, RepeatsOnlyTheSameReleaseWhoseProgramIsOnDisk) {
  const Version v207 = parse_version("2.0.7").value();
  const InstalledRelease last{"2.0.7", std::string(64, 'a')};
  struct Case {
    std::optional<InstalledRelease> last;
    Version offered;
    std::optional<std::string> on_disk;
    bool repeats;
  };
  const Case cases[] = {
      {std::nullopt, v207, std::string(64, 'a'), false},
      {last, v207, std::string(64, 'a'), true},
      {last, v207, std::string(64, 'b'), false},  // not what was installed: one more try
      {last, v207, std::nullopt, true},           // unreadable: never risk the loop
      {last, parse_version("2.0.8").value(), std::string(64, 'a'), false},
      {last, parse_version("2.0.7+b").value(), std::string(64, 'a'), false},
  };
  // Build metadata counts as a difference: 2.0.7+b is not the recorded 2.0.7, so it may be
  // installed even though the hash on disk matches.
  for (const auto& c : cases) {
    bool hashed = false;
    // The hash is passed as a function so that the file is read on demand. With no record, or with
    // 2.0.8 offered, the answer is settled by then and the function is not called.
    EXPECT_EQ(repeats_last_install(c.last, c.offered,
                                   [&] {
                                     hashed = true;
                                     return c.on_disk;
                                   }),
              c.repeats);
    // The program on disk is read only when the versions match.
    EXPECT_EQ(hashed, c.last && c.offered == v207);
  }
}

}  // namespace
}  // namespace sonalto::updater
