// The pending voice note: its frontmatter rules, its exact text, its dated place and a name that
// never replaces another note.
#include "services/transcription_workflow/pending_voice_asset.h"

#include <gtest/gtest.h>

#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "time/rfc3339.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// For literals known to parse only, as the result is dereferenced without a check.
timefmt::Instant at(const char* text) {
  return timefmt::parse_rfc3339(text)->instant();
}

// Covers both separators, an empty provider after a trailing separator, and "locally", which
// begins like "local" but has no separator after it.
TEST(PendingVoiceAsset, RegistrySourceAndProviderFromTheIdentityFolder) {
  struct Case {
    std::optional<std::string> folder;
    std::string source, provider;
  };
  for (const auto& c : std::vector<Case>{{"abc/local/laptop", "local", "laptop"},
                                         {"abc\\local\\laptop", "local", "laptop"},
                                         {"abc/local/", "local", ""},
                                         {"cloud/icloud/me", "cloud", "icloud"},
                                         {"abc/locally/x", "cloud", "icloud"},
                                         {std::nullopt, "cloud", "icloud"}}) {
    SCOPED_TRACE(c.folder.value_or("<none>"));
    // The pair is compared whole, so a right source with a wrong provider still fails.
    EXPECT_EQ(registry_source_and_provider(c.folder), std::make_pair(c.source, c.provider));
  }
}

// "Auto" is kept as a language because only the exact text "auto" is dropped. A false `ephemeral`
// leaves the key unset, which is not the same as storing false.
TEST(PendingVoiceAsset, LanguageAndEphemeralKeys) {
  struct Case {
    std::optional<std::string> language;
    bool ephemeral;
    std::optional<std::string> override_key;
    std::optional<bool> ephemeral_key;
  };
  for (const auto& c : std::vector<Case>{{"auto", false, std::nullopt, std::nullopt},
                                         {"", true, std::nullopt, true},
                                         {"Auto", false, "Auto", std::nullopt},
                                         {"sv", false, "sv", std::nullopt},
                                         {std::nullopt, false, std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.language.value_or("<none>"));
    PendingVoiceAsset in;
    in.language = c.language;
    in.ephemeral = c.ephemeral;
    // No identity is passed, as neither key depends on it.
    auto fm = pending_voice_frontmatter(in, std::nullopt, std::nullopt);
    EXPECT_EQ(fm.language_override, c.override_key);
    EXPECT_EQ(fm.ephemeral, c.ephemeral_key);
  }
}

TEST(PendingVoiceAsset, TimesAreUtcWithTheFewestFractionDigits) {
  EXPECT_EQ(utc_rfc3339_text(at("2024-05-06T07:08:09Z")), "2024-05-06T07:08:09+00:00");
  // The offset is taken off, 09:08 at +02:00 becoming 07:08, and a quarter second is written with
  // three digits, as .250.
  EXPECT_EQ(utc_rfc3339_text(at("2024-05-06T09:08:09.25+02:00")), "2024-05-06T07:08:09.250+00:00");
}

// Scratch vault for notes that are really written. create_pending_voice_asset loads the config
// itself and takes no vault argument, so the config has to point at the vault before each test. No
// test here lends an index or sets an identity, so notes land straight under Registry/voice.
// `scratch_` is declared first because the service folders and the vault path are built from it.
class PendingVoiceNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cached config is dropped on both sides of the update: first so another test's values are
    // not built on, then so the creation loads the new vault path.
    invalidate_app_config_cache();
    ASSERT_TRUE(update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    invalidate_app_config_cache();
  }
  // Keeps this vault's path from reaching the next test through the cache.
  void TearDown() override { invalidate_app_config_cache(); }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
};

// Compares the whole text, which fixes the order of the keys and shows that unset ones, such as
// `identity`, `source_clip` and `ephemeral`, are left out and not written empty.
TEST_F(PendingVoiceNoteTest, ImportedNoteTextAndUtcDatedFolder) {
  PendingVoiceAsset in;
  in.source_file_xxhash = "0123456789abcdef";
  // No audio file is made at this path; creating the note only records it.
  in.audio_path = vault_ / "Media" / "import-20231231-233000-01234567.wav";
  in.note_stem = "import-20231231-233000-01234567";
  in.language = "sv";
  in.original_filename = "talk.WAV";
  in.captured_at = at("2024-01-01T01:30:00+02:00");  // 23:30 UTC on the last day of 2023
  in.created_at = at("2024-05-06T07:08:09.5Z");
  in.voice_source = models::VoiceSource::CliImported;
  auto note = create_pending_voice_asset(in);
  ASSERT_TRUE(note) << note.error().to_string();
  // The folder follows the capture time, not the creation time, which lies in May 2024.
  EXPECT_EQ(*note,
            vault_ / "Registry" / "voice" / "2023" / "12" / "31" / "import-20231231-233000-01234567.md");
  EXPECT_EQ(
      read_file(*note),
      "---\n"
      "status: pending\n"
      "visual_status: not_applicable\n"
      "audio_status: pending\n"
      "source_file: " +
          in.audio_path.string() +
          "\n"
          "source_file_xxhash: 0123456789abcdef\n"
          "language_override: sv\n"
          "md_created_at: 2024-05-06T07:08:09.500+00:00\n"
          "captured_at: 2023-12-31T23:30:00+00:00\n"
          "original_filename: talk.WAV\n"
          "voice_source: cli_imported\n"
          "registry_source: cloud\n"
          "registry_provider: icloud\n"
          "---\n\n"
          "# Voice Memo\n\n_Imported from `talk.WAV`_\n\n## Transcription\n\n_Pending transcription..._\n");
}

// The same input three times: the first note gets the plain stem, and the numbers start at 2, not
// 1.
TEST_F(PendingVoiceNoteTest, ATakenNameGetsTheNextNumberAndNoNoteIsReplaced) {
  PendingVoiceAsset in;
  in.audio_path = vault_ / "Media" / "memo-20240506-070809.m4a";
  in.note_stem = "memo-20240506-070809";
  in.captured_at = at("2024-05-06T07:08:09Z");
  in.created_at = in.captured_at;
  auto first = create_pending_voice_asset(in);
  auto second = create_pending_voice_asset(in);
  auto third = create_pending_voice_asset(in);
  // Stops the test before a failed result is dereferenced below.
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), "memo-20240506-070809.md");
  EXPECT_EQ(second->filename(), "memo-20240506-070809-2.md");
  EXPECT_EQ(third->filename(), "memo-20240506-070809-3.md");
  // Read after the other two were made, so it shows that the first note still has its text.
  EXPECT_TRUE(read_file(*first).ends_with("## Transcription\n\n_Pending transcription..._\n"));
  // A note's own name is not part of its text, so notes from the same input have the same length.
  EXPECT_EQ(read_file(*first).size(), read_file(*second).size());
}

// Three rewrites of one file in turn, each starting from what the one before left on disk.
TEST(UpdateAssetNoteFrontmatter, KeepsTheBodyAndRefusesTextWithoutFrontmatter) {
  tavrin::testing::TempDir dir;
  const fs::path note = dir / "n.md";
  write_file(note, "---\nstatus: done\n---\n\n  Body text.  \n\n");
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Failed;
  ASSERT_TRUE(update_asset_note_frontmatter(note, read_file(note), fm));
  // The words of the body survive, but not the whitespace around them: the leading and trailing
  // spaces and the extra blank line are gone, and one line feed ends the note.
  EXPECT_EQ(read_file(note), "---\nstatus: failed\n---\n\nBody text.\n");

  // The text passed in has no body while the file still has one. The body disappears from the
  // file, which shows that the argument decides and not the disk.
  ASSERT_TRUE(update_asset_note_frontmatter(note, "---\nstatus: done\n---\n", fm));
  EXPECT_EQ(read_file(note), "---\nstatus: failed\n---\n");

  auto r = update_asset_note_frontmatter(note, "no fence\n", fm);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to update frontmatter for " + note.string());
  // The refused call has left the file as the second rewrite wrote it.
  EXPECT_EQ(read_file(note), "---\nstatus: failed\n---\n");
}

}  // namespace
}  // namespace tavrin::services
