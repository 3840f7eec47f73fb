/*
 * Exercises the gate that decides at start-up whether the daemon goes on or holds because
 * migrations are pending. Each test writes a config and, where needed, old-style files under the
 * scratch vault, calls the gate, and compares the decision with the exact console text. The v4
 * migration itself is passed in as a function, so the tests can leave it out or replace it with a
 * recording one.
 */
#include "daemon/startup/migration_gate.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "daemon/startup/startup_test_env.h"
#include "models/derived_settings.h"
#include "utils/app_names.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::write_file;
using test_support::Console;
using test_support::StartupEnv;

class MigrationGateTest : public ::testing::Test {
 protected:
  // A set-up vault on the current layout.
  models::AppConfig ready() const {
    fs::create_directories(env_.root() / "vault/Registry/ana-personal");
    return env_.onboarded_config();
  }
  fs::path registry() const { return env_.root() / "vault/Registry"; }
  // By default `run` is an empty function, which means no v4 migration is available.
  Result<GateDecision> gate(bool force, bool pre_onboarding = false, const V4MigrationRun& run = {}) {
    return pass_migration_gate(force, pre_onboarding, console_.writer(), run);
  }

  StartupEnv env_;
  Console console_;
};

// The third call differs only in `pre_onboarding`: that alone makes the gate hold, and it does so
// without printing anything.
TEST_F(MigrationGateTest, NothingPendingGoesOnUnlessBeforeOnboarding) {
  env_.write_config(ready());
  EXPECT_EQ(gate(false), GateDecision::go_on);
  EXPECT_EQ(gate(true), GateDecision::go_on);
  EXPECT_EQ(gate(false, true), GateDecision::hold);
  EXPECT_EQ(console_.text(), "");
}

// A default config whose one change is a vault path counts as needing v3. Forcing does not get
// past it: the gate announces the forced run, yet still holds.
TEST_F(MigrationGateTest, PendingV3HoldsWithTheBannerAndIsNotForced) {
  auto c = models::app_config_default();
  c.vault_path = (env_.root() / "old-vault").string();
  env_.write_config(c);
  EXPECT_EQ(gate(false), GateDecision::hold);
  EXPECT_EQ(console_.text(),
            "\n==============================================================\n"
            "  Migrations pending — workers held until user acknowledges.\n"
            "  v3 needed: true\n"
            "  v4 needs migration: false\n"
            "  Launch the app to run the wizard, or re-invoke with --force-migrate.\n"
            "==============================================================\n\n");

  // A fresh console, because the first one already contains the banner.
  Console forced;
  EXPECT_EQ(pass_migration_gate(true, false, forced.writer(), {}), GateDecision::hold);
  EXPECT_EQ(forced.text(), "--force-migrate: running pending migrations with defaults\n");
}

// The two files give one entry of each kind: `photos` directly under the registry is the legacy
// directory, and `0badcafe`, which has its own `voice` folder, is the old folder recommended as
// primary.
TEST_F(MigrationGateTest, LegacyLayoutShowsWhatTheOldLayoutHolds) {
  env_.write_config(ready());
  write_file(registry() / "photos/a.md", "x\n");
  write_file(registry() / "0badcafe/voice/b.md", "audio_status: done\n");
  EXPECT_EQ(gate(false), GateDecision::hold);
  const std::string out = console_.text();
  EXPECT_NE(
      out.find("  v3 needed: false\n  v4 needs migration: true\n    old folders: 1\n    legacy dirs: 1\n"
               "    recommended primary: Some(\"0badcafe\")\n"),
      std::string::npos)
      << out;
}

// With no old folder to recommend, just a bare `photos`, the primary falls back to 'personal'. The
// mapping is printed before the failure, so the console shows both lines.
TEST_F(MigrationGateTest, ForcedV4WithoutTheMigrationFailsPlainlyAndChangesNothing) {
  auto c = ready();
  c.identities.clear();
  c.active_identity_id.reset();
  env_.write_config(c);
  write_file(registry() / "photos/a.md", "x\n");
  // Read after the setup is written and compared at the end: a failed run must not leave default
  // identities in the saved config.
  const std::string before = env_.config_text();

  auto out = gate(true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), kV4Unavailable);
  EXPECT_EQ(console_.text(),
            "--force-migrate: running pending migrations with defaults\n"
            "  v4: mapping primary folder 'personal' to identity 'personal'\n"
            "  v4: FAILED — " +
                std::string(kV4Unavailable) + "\n");
  EXPECT_EQ(env_.config_text(), before);
}

// The config is saved without identities, so whatever the migration receives was added by the
// gate: one identity named Personal and one iCloud source tied to it.
TEST_F(MigrationGateTest, ForcedV4RunsWithDefaultsAndTheStartGoesOn) {
  auto c = ready();
  c.identities.clear();
  c.active_identity_id.reset();
  env_.write_config(c);
  write_file(registry() / "0badcafe/photos/a.md", "caption: x\n");
  // Planted where the registry index lives, to show that a successful migration removes the index
  // built from the old layout.
  const fs::path stale = env_.root() / "data" / utils::bundle_id() / "registry_index.sqlite";
  write_file(stale, "old index");

  std::string seen_primary, seen_identity;
  models::AppConfig seen_config;
  // Replaces the real migration: it records its arguments, marks v4 as done in the saved config
  // and returns the summary that the gate prints after `v4: `.
  V4MigrationRun run = [&](const models::AppConfig& config, const std::string& primary,
                           const std::string& identity) -> Result<std::string> {
    seen_config = config;
    seen_primary = primary;
    seen_identity = identity;
    (void)services::update_app_config([&](models::AppConfig& saved) {
      models::app_config_mark_migration_done(saved, "v4_identity_source_model");
      saved.active_identity_id = identity;
    });
    return std::string("moved 1 folder");
  };
  log::LogCapture logs;
  EXPECT_EQ(gate(true, false, run), GateDecision::go_on);
  EXPECT_EQ(seen_primary, "0badcafe");
  EXPECT_EQ(seen_identity, "personal");
  // Asserted, not merely expected, because the next line indexes the first element.
  ASSERT_EQ(seen_config.identities.size(), 1u);
  EXPECT_EQ(seen_config.identities[0].display_name, "Personal");
  ASSERT_EQ(seen_config.cloud_sources.size(), 1u);
  EXPECT_EQ(seen_config.cloud_sources[0].id, "icloud");
  EXPECT_EQ(seen_config.cloud_sources[0].identity_id, "personal");
  EXPECT_EQ(seen_config.cloud_sources[0].content_types, (std::vector<std::string>{"photos", "voice"}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(logs.contains("V4 migration: deleted stale registry index"));
  EXPECT_EQ(console_.text(),
            "--force-migrate: running pending migrations with defaults\n"
            "  v4: mapping primary folder '0badcafe' to identity 'personal'\n"
            "  v4: moved 1 folder\n");
}

// The list has one folder, so index 3 points past its end; the banner must print None instead of
// reading there.
TEST(PendingBanner, RecommendationOutsideTheListIsNone) {
  services::V4MigrationPreview p;
  p.needs_migration = true;
  p.old_folders.push_back({"a"});
  p.recommended_primary_idx = 3;
  EXPECT_NE(pending_migrations_banner(false, p).find("    recommended primary: None\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::daemon
