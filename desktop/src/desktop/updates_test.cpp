#include "desktop/updates.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/app_log.h"
#include "desktop/stage.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::RecordingShell;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kTestKey = "pXAq5HAPaXRLV3MwPfO5vZ5bqD7BlH0sYzlmwHEqBPI=";

fs::path fake_library(std::string_view form) {
  return fs::path(QUOBEL_FAKE_WINSPARKLE_DIR) / form / "libfake_winsparkle_" += std::string(form) + ".so";
}

// The stand-in library's own view: its call list, its reset and its "update ready".
struct FakeFramework {
  void* handle;
  // Opening a file that is already loaded yields the same library instance, so this handle and the
  // one opened by configuration share a single call list.
  explicit FakeFramework(const fs::path& lib) : handle(::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle, nullptr) << ::dlerror();
    reset();
  }
  // Gives back this handle's reference only; the reference taken by configuration keeps the
  // library loaded.
  ~FakeFramework() { ::dlclose(handle); }
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(::dlsym(handle, name));
  }
  std::string calls() { return fn<const char*()>("fake_winsparkle_calls")(); }
  void reset() { fn<void()>("fake_winsparkle_reset")(); }
};

// Members are built in order and destroyed in reverse, so `dir` must stay first: the paths after
// it are made from it and it has to outlast them.
struct Scene {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  UpdateSettings settings;
  Scene() {
    settings.build_stamp = "2026.11.06.1605";
    settings.public_key = kTestKey;
    settings.feed_url = "https://updates.example/windows/appcast.xml";
    settings.library = fake_library("complete");
    settings.install_id_file = dir / "data" / "Quobel" / "install-id";
    settings.framework_settings = dir / "config" / "Halvetic" / "Quobel" / "WinSparkle.ini";
  }
  // The slots belong to the process, not to the scene; without this a framework stored by one test
  // would still be there for the next one's null check.
  ~Scene() { forget_update_framework(); }
  std::string log() { return read_all(app_log_path()); }
};

TEST(Updates, DigitRunsAndInstallIds) {
  EXPECT_EQ(largest_digit_run("2026.11.06.1605"), 2026u);
  // One over the ceiling but well within 64 bits: the run must be reported, not skipped, or
  // configuration could not refuse it.
  EXPECT_EQ(largest_digit_run("v1.2147483648"), 2147483648u);
  EXPECT_EQ(largest_digit_run("99999999999999999999999.7"), 7u);  // a run too long for 64 bits is skipped
  EXPECT_EQ(largest_digit_run("beta"), std::nullopt);

  // After the valid id, each case breaks one rule: letter case, a last group one digit short, a
  // missing dash, a trailing dash, a letter beyond F, and no text.
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B", true},
      {"0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b", false},
      {"0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0", false},
      {"0F1E2D3C4B5A-4978-8A6B-5C4D3E2F1A0B", false},
      {"0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B-", false},
      {"0G1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_install_id(c.text), c.valid) << c.text;
  // The ids are random, so one sample could satisfy the digit checks by luck; twenty make that
  // unlikely.
  for (int i = 0; i < 20; ++i) {
    std::string id = new_install_id();
    EXPECT_TRUE(is_install_id(id)) << id;
    // With groups of 8, 4 and 4, the third group starts at 8+1+4+1 = 14, and its first digit is
    // the UUID version.
    EXPECT_EQ(id[14], '4') << id;
    // The fourth group starts at 14+4+1 = 19; its first digit carries the variant, which allows
    // only 8, 9, A or B.
    EXPECT_NE(std::string_view("89AB").find(id[19]), std::string_view::npos) << id;
  }
  EXPECT_NE(new_install_id(), new_install_id());

  EXPECT_EQ(feed_with_install_id("https://h/windows/appcast.xml", "ID"),
            "https://h/windows/appcast.xml?installID=ID");
  EXPECT_EQ(feed_with_install_id("https://h/appcast.xml?ch=beta", "ID"),
            "https://h/appcast.xml?ch=beta&installID=ID");
  EXPECT_EQ(feed_with_install_id("https://h/appcast.xml", std::nullopt), "https://h/appcast.xml");
}

TEST(Updates, TheInstallIdFileKeepsAValidIdAndReplacesOthers) {
  TempDir dir;
  fs::path file = dir / "Quobel" / "install-id";
  auto made = load_or_create_install_id(file);
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(is_install_id(*made));
  EXPECT_EQ(read_all(file), *made);
  // The stream is a temporary, closed at the end of the statement, so the text is on file before
  // the next read. The blanks and newline around the id must be trimmed away, not cause a new id.
  std::ofstream(file) << "  " << *made << "\n";
  EXPECT_EQ(load_or_create_install_id(file), made);
  // The right shape in lower case, which does not count as valid, so a new id must replace it on
  // file as well as in the result.
  std::ofstream(file) << "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  auto replaced = load_or_create_install_id(file);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(*replaced, "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  EXPECT_EQ(read_all(file), *replaced);
  // A folder that cannot be made leaves no id.
  std::ofstream(dir / "blocker") << "x";
  // "blocker" is a regular file, so it cannot serve as the parent folder.
  EXPECT_EQ(load_or_create_install_id(dir / "blocker" / "install-id"), std::nullopt);
}

// Each case spoils one setting and expects its own reason in the log. The texts are matched as
// substrings, so they may stop early where the rest is long or comes from the system.
TEST(Updates, EachReasonLeavesUpdatesOff) {
  struct Case {
    std::string name;
    std::function<void(UpdateSettings&)> change;
    std::string text;
  } cases[] = {
      {"a build stamp over the ceiling", [](UpdateSettings& s) { s.build_stamp = "2026.11.06.2147483648"; },
       "updates are OFF: this build reports version 2026.11.06.2147483648, whose largest run of digits is "
       "over atoi's "
       "signed ceiling (2147483647). WinSparkle would compare every version as EQUAL"},
      {"no key", [](UpdateSettings& s) { s.public_key = "  \t"; },
       "updates are OFF: no update public key was built in. This is deliberate"},
      {"no library", [](UpdateSettings& s) { s.library = s.library.parent_path() / "absent.so"; },
       "updates are OFF: libwinsparkle.so is not beside the app — this install is missing a bundled file and "
       "cannot "
       "be updated in place"},
      {"not a library",
       [](UpdateSettings& s) {
         // Borrows the install id's path for a file that is no library. The load fails before the
         // id step, so the two uses do not meet. The loader's own wording varies, hence an
         // expected text ending at "dlopen: ".
         s.library = *s.install_id_file;
         fs::create_directories(s.library.parent_path());
         std::ofstream(s.library) << "text";
       },
       "updates are OFF: libwinsparkle.so is there and would not load: dlopen: "},
      {"a function missing", [](UpdateSettings& s) { s.library = fake_library("no_lang"); },
       "updates are OFF: libwinsparkle.so is there and would not load: win_sparkle_set_lang is not in "
       "libwinsparkle.so"},
      {"the key refused", [](UpdateSettings& s) { s.library = fake_library("refuses_key"); },
       "updates are OFF: libwinsparkle.so is there and would not load: WinSparkle refused the built-in "
       "public key as "
       "malformed. Updates are OFF rather than unverified: an unkeyed channel installs a corrupt payload "
       "(measured)"},
  };
  for (const auto& c : cases) {
    // A new scene for each case gives it an empty folder, so a reason logged by an earlier case
    // cannot satisfy this one.
    Scene scene;
    c.change(scene.settings);
    RecordingShell shell;
    UpdateItem item = setup_updates(shell, scene.settings);
    EXPECT_EQ(item, make_update_item(true)) << c.name;
    EXPECT_EQ(stored_update_framework(), nullptr) << c.name;
    EXPECT_THAT(scene.log(), HasSubstr("[updates] " + c.text)) << c.name << "\n" << scene.log();
  }
  // The refused key stops the set-up at that call.
  Scene scene;
  scene.settings.library = fake_library("refuses_key");
  FakeFramework fake(scene.settings.library);
  RecordingShell shell;
  setup_updates(shell, scene.settings);
  // The app details are the next call after the key, so their absence shows that set-up ended at
  // the refusal.
  EXPECT_THAT(fake.calls(), Not(HasSubstr("win_sparkle_set_app_details"))) << fake.calls();
}

TEST(Updates, TheFrameworkIsConfiguredThenStartedOnceAndItsShutdownQuits) {
  Scene scene;
  scene.settings.locale = "sv|SE";
  FakeFramework fake(scene.settings.library);
  RecordingShell shell;
  UpdateItem item = setup_updates(shell, scene.settings);
  EXPECT_EQ(item, make_update_item(false));
  ASSERT_NE(stored_update_framework(), nullptr);
  // The id is random, so it is read back from its file to build the exact address expected below.
  std::string id = read_all(*scene.settings.install_id_file);
  ASSERT_TRUE(is_install_id(id)) << id;
  std::string configured =
      "win_sparkle_set_appcast_url https://updates.example/windows/appcast.xml?installID=" + id + "\n" +
      "win_sparkle_set_eddsa_public_key " + kTestKey + "\n" +
      "win_sparkle_set_app_details Halvetic Quobel 0.2.2\n"
      "win_sparkle_set_app_build_version 2026.11.06.1605\n"
      "win_sparkle_set_update_check_interval 86400\n"
      "win_sparkle_set_can_shutdown_callback\n"
      "win_sparkle_set_shutdown_request_callback\n"
      "win_sparkle_set_automatic_check_for_updates 1\n";
  // Comparing the whole list also fixes the order, and shows that neither the language nor init
  // was called yet.
  EXPECT_EQ(fake.calls(), configured);  // nothing started during set-up
  EXPECT_THAT(scene.log(), HasSubstr("[updates] automatic checks: on by default (nothing stored yet)"));
  EXPECT_THAT(
      scene.log(),
      HasSubstr("[updates] channel configured: https://updates.example/windows/appcast.xml, this build is "
                "2026.11.06.1605"));

  // The gate opens only on a settled application.
  Stage settled;
  settled.vault_is_ours = settled.first_run_done = settled.setup_answered = true;
  EXPECT_TRUE(update_gate_open(settled, true, false));
  EXPECT_FALSE(update_gate_open(settled, false, false));
  EXPECT_FALSE(update_gate_open(settled, true, true));
  // Leaves the set-up question unanswered, then marks it skipped: either one satisfies the gate,
  // but one of them is needed.
  Stage unanswered = settled;
  unanswered.setup_answered = false;
  EXPECT_FALSE(update_gate_open(unanswered, true, false));
  unanswered.setup_skipped = true;
  EXPECT_TRUE(update_gate_open(unanswered, true, false));

  start_update_checks_once();
  // The repeated start and the manual check both go through arm_once, so the list below must hold
  // a single language call and a single init.
  start_update_checks_once();
  stored_update_framework()->check_with_ui();
  EXPECT_EQ(fake.calls(), configured +
                              "win_sparkle_set_lang sv_SE\n"
                              "win_sparkle_init\n"
                              "win_sparkle_check_update_with_ui\n");
  EXPECT_THAT(scene.log(), HasSubstr("[updates] checking for updates from now on"));

  // Calls through the pointers the library was given, which checks the registration as well as the
  // callbacks.
  EXPECT_EQ(fake.fn<int()>("fake_winsparkle_can_shutdown")(), 1);
  fake.fn<void()>("fake_winsparkle_request_shutdown")();
  EXPECT_EQ(shell.exit_code, 0);
  EXPECT_THAT(scene.log(), HasSubstr("[updates] an update is ready — quitting so it can install"));
  // Quitting has to release the framework, and as the last call it receives.
  EXPECT_TRUE(fake.calls().ends_with("win_sparkle_cleanup\n")) << fake.calls();
}

TEST(Updates, AStoredChoiceAndNoLocaleAreLeftToTheFramework) {
  Scene scene;
  fs::create_directories(scene.settings.framework_settings->parent_path());
  // The stored value is "off", so turning checks on by default here would overrule the person.
  std::ofstream(*scene.settings.framework_settings) << "[WinSparkle]\nCheckForUpdates=0\n";
  FakeFramework fake(scene.settings.library);
  RecordingShell shell;
  setup_updates(shell, scene.settings);
  EXPECT_THAT(fake.calls(), Not(HasSubstr("win_sparkle_set_automatic_check_for_updates"))) << fake.calls();
  EXPECT_THAT(scene.log(), Not(HasSubstr("automatic checks")));
  // Empties the list so that only the calls made at the start remain. No locale is set, so init
  // must come without a language call before it.
  fake.reset();
  start_update_checks_once();
  EXPECT_EQ(fake.calls(), "win_sparkle_init\n");
}

}  // namespace
}  // namespace tavrin::desktop
