#include "daemon/startup/migration_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "daemon/startup/startup_test_env.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "utils/app_names.h"

using ::testing::HasSubstr;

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
  Result<GateDecision> gate(bool force, bool pre_onboarding = false, const V4MigrationRun& run = {}) {
    return pass_migration_gate(force, pre_onboarding, console_.writer(), run);
  }

  StartupEnv env_;
  Console console_;
};

TEST_F(MigrationGateTest, NothingPendingGoesOnUnlessBeforeOnboarding) {
  env_.write_config(ready());
  EXPECT_EQ(gate(false), GateDecision::go_on);
  EXPECT_EQ(gate(true), GateDecision::go_on);
  EXPECT_EQ(gate(false, true), GateDecision::hold);
  EXPECT_EQ(console_.text(), "");
}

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

  Console forced;
  EXPECT_EQ(pass_migration_gate(true, false, forced.writer(), {}), GateDecision::hold);
  EXPECT_EQ(forced.text(), "--force-migrate: running pending migrations with defaults\n");
}

TEST_F(MigrationGateTest, LegacyLayoutShowsWhatTheOldLayoutHolds) {
  env_.write_config(ready());
  write_file(registry() / "photos/a.md", "x\n");
  write_file(registry() / "0badcafe/voice/b.md", "audio_status: done\n");
  EXPECT_EQ(gate(false), GateDecision::hold);
  const std::string out = console_.text();
  EXPECT_THAT(
      out,
      HasSubstr("  v3 needed: false\n  v4 needs migration: true\n    old folders: 1\n    legacy dirs: 1\n"
                "    recommended primary: Some(\"0badcafe\")\n"))
      << out;
}

TEST_F(MigrationGateTest, ForcedV4WithoutTheMigrationFailsPlainlyAndChangesNothing) {
  auto c = ready();
  c.identities.clear();
  c.active_identity_id.reset();
  env_.write_config(c);
  write_file(registry() / "photos/a.md", "x\n");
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

TEST_F(MigrationGateTest, ForcedV4RunsWithDefaultsAndTheStartGoesOn) {
  auto c = ready();
  c.identities.clear();
  c.active_identity_id.reset();
  env_.write_config(c);
  write_file(registry() / "0badcafe/photos/a.md", "caption: x\n");

  std::string seen;
  V4MigrationRun run = [&](const std::string& identity, const std::string& display,
                           const std::string& primary) -> Result<std::string> {
    seen = identity + "|" + display + "|" + primary;
    (void)services::update_app_config([&](models::AppConfig& saved) {
      models::app_config_mark_migration_done(saved, "v4_identity_source_model");
      saved.active_identity_id = identity;
    });
    return std::string("moved 1 folder");
  };
  EXPECT_EQ(gate(true, false, run), GateDecision::go_on);
  EXPECT_EQ(seen, "personal|Personal|0badcafe");
  EXPECT_EQ(console_.text(),
            "--force-migrate: running pending migrations with defaults\n"
            "  v4: mapping primary folder '0badcafe' to identity 'personal'\n"
            "  v4: moved 1 folder\n");
}

// The built-in run reports on the service's bus, which the process's first state owns: the
// check runs in a fresh copy of the program.
TEST_F(MigrationGateTest, TheBuiltInForcedRunReportsOnTheServicesBus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto c = ready();
        c.identities.clear();
        c.active_identity_id.reset();
        c.known_accounts.resize(1);
        c.known_accounts[0].token = "tok";
        env_.write_config(c);
        write_file(registry() / "0badcafe/photos/a.md", "---\n---\nold\n");
        auto state = daemon_state_new();
        EventReceiver rx = state->event_tx.subscribe();
        auto decision = pass_migration_gate(true, false, console_.writer());
        std::string phases;
        for (auto got = rx.try_recv(); got.kind == EventReceiver::Received::Kind::message;
             got = rx.try_recv())
          if (got.message.event == "migration-progress") {
            const std::string phase = got.message.payload["phase"].get<std::string>() + " ";
            if (!phases.ends_with(phase)) phases += phase;
          }
        const auto after = env_.read_config();
        const bool ok =
            decision && *decision == GateDecision::go_on && phases == "preparing migrating complete ";
        const bool kept = fs::exists(registry() / "personal/cloud/icloud/photos/a.md");
        const bool configured = after.cloud_sources.size() == 1 &&
                                after.cloud_sources[0].auth_token == "tok" &&
                                models::app_config_has_migration(after, "v4_identity_source_model");
        if (!ok || !kept || !configured)
          std::fprintf(stderr, "phases [%s] kept %d configured %d\n%s", phases.c_str(), kept, configured,
                       console_.text().c_str());
        fs::remove_all(env_.root());  // the exit skips the fixture's own clean-up
        std::_Exit(ok && kept && configured ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MigrationGateTest, AForcedRunWithoutOldFoldersKeepsTheIdentityFolder) {
  auto c = ready();
  c.identities.clear();
  c.active_identity_id.reset();
  env_.write_config(c);
  write_file(registry() / "photos/a.md", "---\n---\nlegacy\n");
  write_file(registry() / "personal/notes/keep.md", "mine\n");
  log::LogCapture logs;
  EXPECT_EQ(gate(true, false, built_in_v4_migration()), GateDecision::go_on);
  EXPECT_EQ(::tavrin::testing::read_file(registry() / "personal/notes/keep.md"), "mine\n");
  EXPECT_TRUE(fs::exists(registry() / "personal/cloud/icloud/photos/a.md"));
  EXPECT_TRUE(logs.contains("primary folder step skipped: 'personal' is the identity's own folder"));
  EXPECT_THAT(console_.text(),
              HasSubstr("  v4: Migration complete: personal moved to personal/cloud/icloud/\n"))
      << console_.text();
}

// What a kill between a forced run's last move and its record leaves behind: every folder in
// its new place, the identity and its source prepared, the started run's note, no record.
TEST_F(MigrationGateTest, ARunKilledAfterItsLastMoveIsRecordedByTheNextForcedStart) {
  auto c = ready();
  c.known_accounts.resize(1);
  env_.write_config(c);
  const std::string moved =
      "---\nidentity: ana-personal\nregistry_source: cloud\nregistry_provider: icloud\n---\nmoved\n";
  write_file(registry() / "ana-personal/cloud/icloud/photos/a.md", moved);
  write_file(registry() / "_unmapped/old-acct/voice/o.md", "set aside\n");
  const fs::path note = env_.root() / "vault/.quobel/v4-primary";
  write_file(note, "0A1B2C3D");

  EXPECT_EQ(gate(false), GateDecision::hold);
  EXPECT_THAT(console_.text(), HasSubstr("  v4 needs migration: true\n")) << console_.text();
  EXPECT_EQ(gate(true, false, built_in_v4_migration()), GateDecision::go_on);
  EXPECT_THAT(console_.text(),
              HasSubstr("  v4: Migration complete: 0A1B2C3D moved to ana-personal/cloud/icloud/\n"))
      << console_.text();
  EXPECT_TRUE(models::app_config_has_migration(env_.read_config(), "v4_identity_source_model"));
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(::tavrin::testing::read_file(registry() / "ana-personal/cloud/icloud/photos/a.md"), moved);
  EXPECT_EQ(::tavrin::testing::read_file(registry() / "_unmapped/old-acct/voice/o.md"), "set aside\n");
  EXPECT_EQ(gate(false), GateDecision::go_on);

  // A kill between the record and the note's removal: the next start removes the note.
  write_file(note, "0A1B2C3D");
  EXPECT_EQ(gate(false), GateDecision::go_on);
  EXPECT_FALSE(fs::exists(note));
}

TEST(PendingBanner, RecommendationOutsideTheListIsNone) {
  services::V4MigrationPreview p;
  p.needs_migration = true;
  p.old_folders.push_back({"a"});
  p.recommended_primary_idx = 3;
  EXPECT_THAT(pending_migrations_banner(false, p), HasSubstr("    recommended primary: None\n"));
}

}  // namespace
}  // namespace tavrin::daemon
