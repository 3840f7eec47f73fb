#include "daemon/startup/fresh_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/startup/startup_test_env.h"
#include "models/derived_settings.h"

using ::testing::HasSubstr;

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
using test_support::Console;
using test_support::StartupEnv;

class FreshInstallTest : public ::testing::Test {
 protected:
  FreshInstallInputs inputs(std::string user = "ana") {
    return {env_.home(), std::move(user), "2026-03-01T09:30:00+00:00"};
  }
  StartupEnv env_;
  Console console_;
};

TEST_F(FreshInstallTest, EmptyConfigurationGetsFolderIdentityAndIcloudSource) {
  auto config = models::app_config_default();
  config.selected_assets = {"photos"};
  auto out = run_fresh_install_bootstrap(config, inputs(), console_.writer());
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_TRUE(out->ran);
  EXPECT_FALSE(out->declined_vault_folder);

  const fs::path folder = env_.home() / "Quobel";
  const auto saved = env_.read_config();
  EXPECT_EQ(saved, config);
  EXPECT_EQ(saved.tavrin_path, folder.string());
  ASSERT_EQ(saved.identities.size(), 1u);
  EXPECT_EQ(saved.identities[0], (models::Identity{"ana-personal", "Ana (Personal)",
                                                   "2026-03-01T09:30:00+00:00", true, std::nullopt}));
  EXPECT_EQ(saved.active_identity_id, "ana-personal");
  ASSERT_EQ(saved.cloud_sources.size(), 1u);
  const auto& src = saved.cloud_sources[0];
  EXPECT_EQ(src.id, "ana-personal-icloud");
  EXPECT_EQ(src.identity_id, "ana-personal");
  EXPECT_EQ(src.provider, "icloud");
  EXPECT_EQ(src.label, "iCloud");
  EXPECT_FALSE(src.auth_token);
  EXPECT_TRUE(src.known_tokens.empty());
  EXPECT_EQ(src.content_types, (std::vector<std::string>{"photos", "voice"}));
  EXPECT_EQ(src.created_at, "2026-03-01T09:30:00+00:00");
  EXPECT_EQ(src.last_seen, "2026-03-01T09:30:00+00:00");
  EXPECT_TRUE(saved.selected_assets.empty());
  EXPECT_EQ(saved.completed_migrations, (std::vector<std::string>{"fresh_install_bootstrap"}));
  EXPECT_EQ(models::app_config_registry_dir(saved), folder / "Registry");
  EXPECT_TRUE(fs::is_directory(folder / "Registry"));

  EXPECT_EQ(console_.text(),
            "Fresh install detected — bootstrapping defaults:\n"
            "  folder:   " +
                folder.string() +
                "\n"
                "  identity: ana-personal (Ana (Personal))\n"
                "Bootstrap complete.\n\n");

  // Recorded: a second start changes nothing.
  auto again = saved;
  auto second = run_fresh_install_bootstrap(again, inputs("bob"), console_.writer());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ran);
  EXPECT_EQ(again, saved);
}

TEST_F(FreshInstallTest, RunsOnlyOnAnUntouchedConfiguration) {
  auto with_vault = models::app_config_default();
  with_vault.vault_path = "/somewhere";
  auto with_identity = models::app_config_default();
  with_identity.active_identity_id = "x";
  auto recorded = models::app_config_default();
  recorded.completed_migrations = {"fresh_install_bootstrap"};
  for (auto config : {with_vault, with_identity, recorded}) {
    const auto before = config;
    auto out = run_fresh_install_bootstrap(config, inputs(), console_.writer());
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->ran);
    EXPECT_EQ(config, before);
  }
  EXPECT_FALSE(fs::exists(env_.config_file()));
  EXPECT_EQ(console_.text(), "");
}

TEST_F(FreshInstallTest, TakenFolderIsDeclinedAndLeftUntouched) {
  ::tavrin::testing::write_file(env_.home() / "Quobel/diary.txt", "private");
  auto config = models::app_config_default();
  auto out = run_fresh_install_bootstrap(config, inputs(), console_.writer());
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->declined_vault_folder, (env_.home() / "Quobel").string());
  EXPECT_EQ(config.tavrin_path, (env_.home() / "Quobel 2").string());
  EXPECT_EQ(models::app_config_registry_dir(config), env_.home() / "Quobel 2" / "Registry");
  EXPECT_THAT(console_.text(),
              HasSubstr("  NOTE:     " + (env_.home() / "Quobel").string() +
                        " already exists and is not one of our vaults — leaving it untouched and using " +
                        (env_.home() / "Quobel 2").string() + " instead\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(env_.home() / "Quobel"), fs::directory_iterator()), 1);
}

TEST_F(FreshInstallTest, FailuresChangeNothing) {
  auto config = models::app_config_default();
  const auto before = config;

  FreshInstallInputs homeless = inputs();
  homeless.home.reset();
  auto no_home = run_fresh_install_bootstrap(config, homeless, console_.writer());
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().to_string(), "Could not resolve home directory");

  ::tavrin::testing::write_file(env_.home() / "Quobel/diary.txt", "private");
  for (int n = 2; n <= 99; ++n) fs::create_directories(env_.home() / ("Quobel " + std::to_string(n)));
  auto all_taken = run_fresh_install_bootstrap(config, inputs(), console_.writer());
  ASSERT_FALSE(all_taken);
  EXPECT_THAT(all_taken.error().to_string(), HasSubstr("\"Quobel 99\""));

  // config.json cannot be replaced (a folder stands there): nothing is recorded.
  fs::remove_all(env_.home() / "Quobel");
  fs::create_directories(env_.config_file() / "in-the-way");
  auto unsaved = run_fresh_install_bootstrap(config, inputs(), console_.writer());
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().outermost(), "Failed to persist fresh-install bootstrap");
  EXPECT_EQ(config, before);
}

TEST(PersonalIdentity, NamesFollowTheUserName) {
  EXPECT_EQ(personal_identity_id("ana"), "ana-personal");
  EXPECT_EQ(personal_display_name("ana"), "Ana (Personal)");
  EXPECT_EQ(personal_identity_id("user"), "user-personal");
  EXPECT_EQ(personal_display_name("user"), "User (Personal)");
  EXPECT_EQ(personal_display_name("élan"), "élan (Personal)");
  EXPECT_EQ(personal_display_name("Bob"), "Bob (Personal)");
}

}  // namespace
}  // namespace tavrin::daemon
