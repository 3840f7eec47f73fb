/*
 * Checks the derived settings by building a configuration step by step and asserting after each
 * change. Later assertions in a test therefore depend on fields set earlier, so moving a block
 * changes what it proves. Expected feature sets are compared whole, which catches a switch that is
 * on by mistake as well as one that is missing.
 */
#include "models/derived_settings.h"

#include <gtest/gtest.h>

namespace tavrin::models {
namespace {

// Each entry is a pointer to a bool member, applied to a default-constructed AppFeatures; unlisted
// switches keep their defaults.
AppFeatures on(std::initializer_list<bool AppFeatures::*> switches) {
  AppFeatures f;
  for (auto s : switches) f.*s = true;
  return f;
}

TEST(DerivedSettingsTest, FeaturesPerEdition) {
  AppConfig c;
  c.selected_assets = {"voicememos", "photos"};
  c.time_rollups_enabled = true;
  using F = AppFeatures;
  EXPECT_EQ(app_features_for_edition(c, "tavrin"),
            on({&F::capture_voice_memos, &F::transcribe_audio, &F::capture_photos, &F::capture_videos,
                &F::caption_photos, &F::generate_rollups, &F::time_reporting, &F::claude_code}));
  EXPECT_EQ(app_features_for_edition(c, "sorvel"),
            on({&F::capture_voice_memos, &F::transcribe_audio, &F::claude_code}));
  // Goes through "quobel", so the selected assets leave photo and voice memo capture off.
  EXPECT_EQ(effective_app_features(c), on({&F::transcribe_audio, &F::claude_code}));
  EXPECT_EQ(app_features_for_edition(c, "kovrix"),
            on({&F::capture_photos, &F::transcribe_audio, &F::claude_code}));

  c.selected_assets = {"Photos", " photos"};  // only an exact element counts
  EXPECT_FALSE(app_features_for_edition(c, "tavrin").capture_photos);

  AppFeatures all{true, true, true, true, true, true, true, true, true, true};
  c.features = all;
  EXPECT_EQ(effective_app_features(c), all);
  // The edition mask turns off six of the ten switches even though they were stored as on; these
  // four remain.
  EXPECT_EQ(app_features_for_edition(c, "sorvel"),
            on({&F::capture_voice_memos, &F::capture_breadcrumbs, &F::transcribe_audio, &F::claude_code}));
}

TEST(DerivedSettingsTest, VaultNotesAndRegistryFolders) {
  AppConfig c;
  EXPECT_EQ(app_config_vault_dir(c), "");
  // Joining an empty root with "Notes" gives a relative path.
  EXPECT_EQ(app_config_notes_dir(c), "Notes");
  EXPECT_EQ(app_config_registry_dir(c), "Registry");
  c.vault_path = "/v";
  EXPECT_EQ(app_config_vault_dir(c), "/v");
  EXPECT_EQ(app_config_notes_dir(c), "/v");
  EXPECT_EQ(app_config_registry_dir(c), "/v/life-assets");
  c.tavrin_path = "/l";
  EXPECT_EQ(app_config_vault_dir(c), "/l");
  EXPECT_EQ(app_config_notes_dir(c), "/l/Notes");
  EXPECT_EQ(app_config_registry_dir(c), "/l/Registry");
  c.notes_path_override = "";  // an empty override is ignored
  c.registry_path_override = "/idx/Registry";
  EXPECT_EQ(app_config_notes_dir(c), "/l/Notes");
  EXPECT_EQ(app_config_registry_dir(c), "/idx/Registry");
}

TEST(DerivedSettingsTest, MigrationMarks) {
  AppConfig c;
  app_config_mark_migration_done(c, "v3_tavrin_folder");
  app_config_mark_migration_done(c, "v3_tavrin_folder");
  EXPECT_EQ(c.completed_migrations.size(), 1u);
  EXPECT_TRUE(app_config_has_migration(c, "v3_tavrin_folder"));
  EXPECT_FALSE(app_config_has_migration(c, "V3_tavrin_folder"));

  AppConfig v;
  v.vault_path = "/v";
  EXPECT_TRUE(config_lacks_v3_folder_marker(v));
  app_config_mark_migration_done(v, "v3_tavrin_folder");
  EXPECT_FALSE(config_lacks_v3_folder_marker(v));
  // Clearing the mark first leaves tavrin_path as the only reason for the false result.
  v.completed_migrations.clear();
  v.tavrin_path = "/l";
  EXPECT_FALSE(config_lacks_v3_folder_marker(v));

  AppConfig a;
  EXPECT_FALSE(needs_v4_identity_migration(a));
  // A default-made account is enough, as only emptiness is looked at.
  a.known_accounts.emplace_back();
  EXPECT_TRUE(needs_v4_identity_migration(a));
  a.identities.emplace_back();
  EXPECT_FALSE(needs_v4_identity_migration(a));
}

}  // namespace
}  // namespace tavrin::models
