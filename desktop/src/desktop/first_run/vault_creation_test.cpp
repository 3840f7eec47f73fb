/*
 * Runs create_vault_at against real temporary folders and compares the folder listing, the bytes
 * of config.json and the permission bits with what first run should leave. The cases go from a
 * missing folder through a foreign one, an existing configuration, unreadable files and a linked
 * file to failures halfway. The last test goes through the "create_vault" command instead, with
 * the vault chosen by environment variables. Most tests pass a fixed time stamp, so whole files
 * can be compared exactly.
 */
#include "desktop/first_run/vault_creation.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// Passed in as created_at and repeated in the expected object, which keeps the comparisons
// independent of the clock.
constexpr std::string_view kStamp = "2026-03-01T09:30:00Z";

// Makes the parent folders too, so a test can lay a file deep in a vault that does not exist yet.
// The temporary stream closes at the end of its statement, so the text is on disk when this
// returns.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Spelled out here rather than obtained from first_run_config, so that a changed default in the
// code under test shows up as a difference. The extra braces around the identity make an array
// holding one object.
json first_run_object(const fs::path& vault) {
  return {{"active_identity_id", "me"},
          {"full_disk_access_granted", false},
          {"identities",
           {{{"created_at", kStamp},
             {"demo_dataset_root", nullptr},
             {"display_name", "Me"},
             {"id", "me"},
             {"is_default", true}}}},
          {"onboarding_complete", true},
          {"onboarding_step", 0},
          {"photos_permission_granted", false},
          {"selected_assets", json::array()},
          {"tavrin_path", vault.string()}};
}

// Everything below `root`, as relative names, for "nothing was touched".
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string());
  // Directory iteration has no fixed order, so the names are sorted to make them comparable with a
  // literal list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CreateVault, MakesAMissingFolderAVaultOfOurs) {
  TempDir dir;
  const fs::path vault = dir / "home" / "Quobel";
  // The parent folder "home" does not exist either and has to be made on the way.
  ASSERT_TRUE(create_vault_at(vault, kStamp));
  // The lock file is expected too: it lies beside config.json and remains after the lock is
  // released.
  EXPECT_EQ(listing(vault),
            (std::vector<std::string>{".quobel", ".quobel/config.json", ".quobel/config.json.lock", "Notes",
                                      "Notes/bookkeeping", "Registry", "Registry/me", "Registry/me/notes",
                                      "Registry/me/questions"}));
  const std::string text = testing::read_all(vault / ".quobel" / "config.json");
  // Two-space indentation, keys in byte order.
  EXPECT_EQ(text, first_run_object(vault).dump(2));
  // Masking with perms::all drops the set-id and sticky bits, leaving the nine read, write and
  // execute bits to compare.
  EXPECT_EQ(fs::status(vault / ".quobel" / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(vault / ".quobel").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(CreateVault, RefusesAFolderThatIsNotOursAndTouchesNothing) {
  TempDir dir;
  const fs::path vault = dir / "Quobel";
  write(vault / "photos" / "a.jpg", "jpeg");
  auto made = create_vault_at(vault, kStamp);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(),
            vault.string() + " already exists and is not a Quobel folder. I have not touched it.");
  // Not even .quobel may appear here, which holds only while the refusal comes before the first
  // folder is made.
  EXPECT_EQ(listing(vault), (std::vector<std::string>{"photos", "photos/a.jpg"}));
  // A folder holding Registry alone is ours, and set up again.
  fs::create_directories(vault / "Registry");
  // The same folder that was refused a moment ago is now accepted, with the photos still in it.
  EXPECT_TRUE(create_vault_at(vault, kStamp));
  EXPECT_TRUE(fs::is_regular_file(vault / ".quobel" / "config.json"));
}

TEST(CreateVault, KeepsEveryKeyOfAConfigurationAlreadyThere) {
  TempDir dir;
  const fs::path vault = dir / "Quobel";
  const fs::path config = vault / ".quobel" / "config.json";
  // Covers each way a key can fare: unknown to first run (locale, cloud_sources), known with
  // another value (tavrin_path, active_identity_id), known but null (onboarding_step), absent
  // (selected_assets), and the one that is always overwritten (onboarding_complete).
  write(config, R"({"locale":"sv-SE","onboarding_complete":false,"agent_harness":"codex",
    "identities":[{"id":"ann","display_name":"Ann","created_at":"2024-01-01T00:00:00+00:00"}],
    "active_identity_id":"ann","cloud_sources":[{"id":"x"}],"tavrin_path":"/elsewhere","onboarding_step":null})");
  ::chmod(config.c_str(), 0640);
  ASSERT_TRUE(create_vault_at(vault, kStamp));
  // kStamp appears nowhere in this object, since Ann's identity is kept with its own created_at.
  // The order of the keys written here does not matter, because the JSON object sorts them.
  json want = {
      {"locale", "sv-SE"},
      {"onboarding_complete", true},
      {"agent_harness", "codex"},
      {"identities", {{{"id", "ann"}, {"display_name", "Ann"}, {"created_at", "2024-01-01T00:00:00+00:00"}}}},
      {"active_identity_id", "ann"},
      {"cloud_sources", {{{"id", "x"}}}},
      {"tavrin_path", "/elsewhere"},
      // Missing or null: first run's value.
      {"onboarding_step", 0},
      {"full_disk_access_granted", false},
      {"photos_permission_granted", false},
      {"selected_assets", json::array()}};
  EXPECT_EQ(testing::read_all(config), want.dump(2));
  // The file keeps its permissions.
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(CreateVault, ConfigurationFilesThatAreNoObjectOrCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& config)> lay;
    std::optional<std::string> error;  // none: first run's own object is written
  };
  // The first three files can be read but hold no JSON object, so they are replaced. The last two
  // cannot be read and must survive: 9u << 20 is 9437184 bytes of text, above the limit of
  // 8388608.
  const Case cases[] = {
      {"a truncated object", [](const fs::path& c) { write(c, R"({"locale":"sv-SE","identities":[)"); },
       std::nullopt},
      {"an array", [](const fs::path& c) { write(c, R"(["locale","sv-SE"])"); }, std::nullopt},
      {"an empty file", [](const fs::path& c) { write(c, ""); }, std::nullopt},
      {"a FIFO", [](const fs::path& c) { ASSERT_EQ(::mkfifo(c.c_str(), 0600), 0); },
       "config.json: not a regular file"},
      {"a huge file",
       [](const fs::path& c) { write(c, "{\"locale\":\"" + std::string(9u << 20, 'x') + "\"}"); },
       "config.json: file is larger than 8388608 bytes"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path vault = dir / "Quobel";
    const fs::path config = vault / ".quobel" / "config.json";
    fs::create_directories(config.parent_path());
    c.lay(config);
    // symlink_status looks at the entry itself without opening it, so it also works on the FIFO
    // and shows later whether the entry was replaced by a regular file.
    const auto before = fs::symlink_status(config).type();
    // file_size is an error for anything but a regular file, hence the 0 for the FIFO, which is
    // never compared.
    const auto size = fs::is_regular_file(config) ? fs::file_size(config) : 0;
    auto made = create_vault_at(vault, kStamp);
    if (!c.error) {
      ASSERT_TRUE(made) << c.what << ": " << made.error().to_string();
      EXPECT_EQ(testing::read_all(config), first_run_object(vault).dump(2)) << c.what;
      continue;
    }
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error().to_string(), *c.error) << c.what;
    EXPECT_EQ(fs::symlink_status(config).type(), before) << c.what;
    if (before == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(config), size) << c.what;
    }
  }
}

TEST(CreateVault, AConfigurationLinkedFromOutsideIsRewrittenWhereItLies) {
  TempDir dir;
  const fs::path vault = dir / "Quobel";
  write(dir / "dotfiles" / "quobel.json", R"({"agent_harness":"codex"})");
  fs::create_directories(vault / ".quobel");
  fs::create_symlink(dir / "dotfiles" / "quobel.json", vault / ".quobel" / "config.json");
  ASSERT_TRUE(create_vault_at(vault, kStamp));
  // Replacing the entry in .quobel by a rename would have turned the link into a plain file and
  // left the linked file with its old text.
  EXPECT_TRUE(fs::is_symlink(vault / ".quobel" / "config.json"));
  const json kept = json::parse(testing::read_all(dir / "dotfiles" / "quobel.json"));
  EXPECT_EQ(kept["agent_harness"], "codex");
  EXPECT_EQ(kept["onboarding_complete"], true);
}

TEST(CreateVault, TheFirstFolderThatCannotBeMadeEndsIt) {
  TempDir dir;
  const fs::path vault = dir / "Quobel";
  fs::create_directories(vault / ".quobel");
  // Registry/me/notes is third of the four folders, so this stops the run with two folders in
  // place and one still to come.
  write(vault / "Registry" / "me" / "notes", "a file in the folder's place");
  auto made = create_vault_at(vault, kStamp);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().to_string().starts_with("Registry/me/notes: ")) << made.error().to_string();
  // The one before it stays; the one after it and the configuration are not made.
  EXPECT_TRUE(fs::is_directory(vault / "Registry" / "me" / "questions"));
  EXPECT_FALSE(fs::exists(vault / "Notes"));
  EXPECT_FALSE(fs::exists(vault / ".quobel" / "config.json"));

  // A configuration that cannot be written leaves the old one.
  fs::remove(vault / "Registry" / "me" / "notes");
  write(vault / ".quobel" / "config.json", R"({"locale":"sv"})");
  ::chmod((vault / ".quobel").c_str(), 0500);
  // Mode 0500 on .quobel lets config.json be read but no new entry be made beside it, so the
  // temporary file cannot be created. The mode is put back straight afterwards so that the checks
  // and the clean-up can work in the folder.
  made = create_vault_at(vault, kStamp);
  ::chmod((vault / ".quobel").c_str(), 0700);
  // Root is not held back by permission bits, so the write may succeed and there is nothing to
  // check.
  if (::geteuid() != 0) {
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().to_string().starts_with("config.json: ")) << made.error().to_string();
    EXPECT_EQ(testing::read_all(vault / ".quobel" / "config.json"), R"({"locale":"sv"})");
  }
}

TEST(CreateVault, TheCommandAnswersTheStageOfTheNewVault) {
  TempDir dir;
  // The environment points home, data and vault into the temporary folder, so the command does not
  // touch the real ones of whoever runs the test.
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv vault_env("QUOBEL_VAULT", (dir / "Books").string());
  const Answer made = testing::call_app_command("create_vault");
  ASSERT_TRUE(made.ok) << made.text;
  const json stage = json::parse(made.text);
  EXPECT_EQ(stage["vault"], (dir / "Books").string());
  EXPECT_EQ(stage["vault_exists"], true);
  EXPECT_EQ(stage["vault_is_ours"], true);
  EXPECT_EQ(stage["setup_asked"], false);
  const json config = json::parse(testing::read_all(dir / "Books" / ".quobel" / "config.json"));
  // Now, in UTC, in whole seconds.
  const std::string created = config["identities"][0]["created_at"];
  // Ten characters of date, the "T", eight of time and the "Z" make 20; fractions of a second or a
  // numeric offset would make it longer.
  EXPECT_EQ(created.size(), 20u) << created;
  EXPECT_TRUE(created.ends_with('Z')) << created;
  EXPECT_EQ(created[10], 'T') << created;
}

}  // namespace
}  // namespace tavrin::desktop
