// Opening a transcription by the path a caller names: the recording in the media folder, its
// note, and each refusal the caller can meet, over a scratch vault with an index.
#include "services/transcription_workflow/open_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

// Scratch vault with its own config and index, one recording and four notes: `done_` points at the
// recording, `pending_` has no source file, `photo_` has no audio and `plain_` has no frontmatter.
// The order of the members matters: the paths are built from `scratch_`, the service folders are
// redirected before SetUp writes the config, and `index_` comes last because it needs the vault
// path and must be destroyed before the folder it lies in.
class OpenLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the update so it does not start from another test's config, and again after
    // it so the lookup loads the vault path just written.
    invalidate_app_config_cache();
    ASSERT_TRUE(update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    invalidate_app_config_cache();
    write_file(wav_, "RIFF....WAVEdone");
    // `source_file` holds the canonical path because the index is asked for the canonical path of
    // the media file; a scratch folder reached through a symlink would otherwise not match.
    write_file(done_, "---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: " +
                          fs::canonical(wav_).string() + "\n---\n\n## Transcription\n\nHello.\n");
    write_file(pending_, "---\nstatus: pending\nvisual_status: not_applicable\naudio_status: pending\n---\n");
    write_file(photo_,
               "---\nstatus: done\nvisual_status: done\naudio_status: not_applicable\n---\n\nA tree.\n");
    write_file(plain_, "no frontmatter here\n");
    // `plain_` is left out of the index: it is named by its own path, and its text alone decides.
    for (const auto& p : {done_, pending_, photo_}) ASSERT_TRUE(registry_upsert_item(index_, p));
  }
  void TearDown() override { invalidate_app_config_cache(); }
  // Folds both outcomes into one string, so a table row can hold either: "ok " and the note's
  // path, or the outermost error text.
  std::string lookup(const std::string& path) {
    auto r = open_transcription_lookup(path, vault_.string(), &index_);
    return r ? "ok " + *r : r.error().outermost();
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path day_ = vault_ / "Registry" / "voice" / "2026" / "12" / "18";
  fs::path wav_ = vault_ / "Media" / "memo.wav";
  fs::path done_ = day_ / "memo.md";
  fs::path pending_ = day_ / "pending.md";
  fs::path photo_ = vault_ / "Registry" / "photos" / "tree.md";
  fs::path plain_ = vault_ / "Notes" / "plain.md";
  RegistryIndex index_ = testing::open_test_index(vault_, scratch_ / "index.sqlite");
};

// Relative rows are resolved against the vault, and each row compares the whole answer, so a
// changed message fails here as well.
TEST_F(OpenLookupTest, AnswersTheNoteOrSaysWhyNot) {
  // Lies in the media folder, but no note names it as its source, so the lookup gets the file
  // itself back and reports it as not indexed yet.
  write_file(vault_ / "Media" / "new.wav", "RIFF....WAVEnew");
  // Lies outside the media folder, so only the content hash could find it; its bytes differ from
  // the recording's.
  write_file(scratch_ / "elsewhere.wav", "RIFF....WAVEcopy");
  // Its frontmatter would pass as a recording, so the refusal below can only come from the
  // extension.
  write_file(vault_ / "Media" / "NOTE.MD", "---\naudio_status: done\n---\n");
  const std::string not_recording =
      " is not a recording in the library. Pass the recording you transcribed (the audio or video file), or "
      "the "
      "library file `list_recent_items` names; a transcript written with --output is a copy.";
  // The row with ".." expects it back unchanged in the answer, which shows that the path is
  // neither folded nor made canonical. "Registry" exists but is a folder, and so gets the same
  // text as a missing file.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "no file named"},
      {" \t" + wav_.string() + "\n", "ok " + done_.string()},
      {"Media//./memo.wav", "ok " + done_.string()},
      {"Registry/voice/2026/12/18/pending.md", "ok " + pending_.string()},
      {"Registry/voice/2026/12/../12/18/memo.md",
       "ok " + (vault_ / "Registry/voice/2026/12/../12/18/memo.md").string()},
      {photo_.string(), photo_.string() + not_recording},
      {plain_.string(), plain_.string() + not_recording},
      {"Registry", (vault_ / "Registry").string() + " does not exist"},
      {"Media/missing.wav", (vault_ / "Media/missing.wav").string() + " does not exist"},
      {(scratch_ / "elsewhere.wav").string(),
       (scratch_ / "elsewhere.wav").string() +
           " is not in the library. Transcribe it first (`transcribe`), then open it."},
      {"Media/new.wav",
       (vault_ / "Media/new.wav").string() + " is in the library but not indexed yet; try again in a minute"},
      // Only a lower-case extension is a note; this one is looked up as media.
      {"Media/NOTE.MD",
       (vault_ / "Media/NOTE.MD").string() + " is in the library but not indexed yet; try again in a minute"},
  };
  // The brackets make leading and trailing whitespace visible when a row fails.
  for (const auto& [path, want] : cases) EXPECT_EQ(lookup(path), want) << "[" << path << "]";
}

TEST_F(OpenLookupTest, UnreadableAndOddFilesAreRefusedWithoutHanging) {
  // Opening a FIFO for reading blocks until a writer appears, and none does here. The regular-file
  // check has to refuse it before the read, or the test would hang.
  ASSERT_EQ(::mkfifo((day_ / "fifo.md").c_str(), 0600), 0);
  EXPECT_EQ(lookup((day_ / "fifo.md").string()), (day_ / "fifo.md").string() + " does not exist");
  // A note linked from outside the vault is read like any other named note.
  write_file(scratch_ / "outside.md",
             "---\nstatus: failed\nvisual_status: not_applicable\naudio_status: failed\n---\n");
  fs::create_symlink(scratch_ / "outside.md", day_ / "link.md");
  // The answer names the link, not its target, and failed audio still counts as a recording.
  EXPECT_EQ(lookup((day_ / "link.md").string()), "ok " + (day_ / "link.md").string());
  // A cut-off note has no frontmatter to read.
  write_file(day_ / "cut.md", "---\naudio_status: do");
  EXPECT_THAT(lookup((day_ / "cut.md").string()), HasSubstr("is not a recording in the library"));
  // The media file is hashed before the index is needed: the start step alone settles it.
  auto start = start_open_transcription_lookup(wav_.string(), vault_.string());
  ASSERT_TRUE(start);
  // Asserted, not just expected, because the next line dereferences the key.
  ASSERT_TRUE(start->media);
  EXPECT_FALSE(start->media->hash.empty());
  // A ".md" path carries no media key, so nothing is hashed for it.
  EXPECT_FALSE(start_open_transcription_lookup(done_.string(), vault_.string())->media);
}

}  // namespace
}  // namespace tavrin::services
