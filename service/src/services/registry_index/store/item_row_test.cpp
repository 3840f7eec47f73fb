/*
 * Checks how asset notes on disk become registry rows, using real files in scratch folders. Most
 * cases write a small note, build its row and compare single fields, covering value conversion,
 * fallbacks between frontmatter keys and failed reads. The last test sends one list of entries
 * through both the path reader and the folder reader, first unguarded and then guarded. The
 * guarded folder list is shared state outside the test, so it is cleared again on exit.
 */
#include "services/registry_index/store/item_row.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "services/registry_index/store/note_file.h"
#include "services/registry_index/test_support.h"
#include "utils/files/beneath.h"

namespace tavrin::services {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Calls share one scratch folder, so a later call with the same `folder` writes to the same note
// path. The returned row is a copy and stays valid after that. A failed build is recorded without
// stopping the test, and an empty row comes back so the caller's comparisons can still run.
// `folder` matters because the item type depends on where the note lies.
RegistryItemRow row_of(const std::string& frontmatter, const std::string& folder = "photos") {
  static ScratchDir dir;
  auto path = dir / (folder + "/note.md");
  write_file(path, "---\n" + frontmatter + "---\n# Note\n");
  auto row = build_item_row(path);
  EXPECT_TRUE(row) << row.error().to_string();
  return row ? *row : RegistryItemRow{};
}

TEST(ItemRowTest, EnumsAreStoredAsLowerCasedVariantNames) {
  auto r = row_of(
      "status: processing\nvisual_status: not_applicable\naudio_status: cancelled\n"
      "voice_source: documents_folder\ntriage_status: done\n");
  EXPECT_EQ(r.status, "processing");
  // The underscore is dropped as well as the case: not_applicable is stored as "notapplicable".
  EXPECT_EQ(r.visual_status, "notapplicable");
  EXPECT_EQ(r.audio_status, "cancelled");
  // Unlike the status fields, voice_source keeps its capitals, and documents_folder is stored
  // under a different name.
  EXPECT_EQ(r.voice_source, "LegacyDocumentsFolder");
  EXPECT_EQ(r.triage_status, "done");
  EXPECT_EQ(row_of("status: done\nvoice_source: app_recorded\n").voice_source, "AppRecorded");
}

// 08:15 is 29700 seconds after midnight, so 1710028800 + 29700 = 1710058500. The +01:00 case
// reaches the same value from 09:15, and a time without a zone is taken as UTC. md_created_at is
// used when captured_at is absent. A date that does not parse leaves the field empty and does not
// fail the row.
TEST(ItemRowTest, CaptureTimes) {
  struct Case {
    std::string frontmatter;
    std::optional<std::int64_t> captured_at;
  } cases[] = {
      {"captured_at: 2024-03-10\n", 1710028800},  // a bare date is midnight UTC
      {"captured_at: 2024-03-10T08:15:00Z\n", 1710058500},
      {"captured_at: 2024-03-10T08:15:00.900Z\n", 1710058500},  // fraction dropped
      {"captured_at: \"2024-03-10T09:15:00+01:00\"\n", 1710058500},
      {"captured_at: yesterday\n", std::nullopt},
      {"md_created_at: 2024-03-10T08:15:00\n", 1710058500},
      {"captured_at: 1970-01-01T00:00:00Z\n", std::nullopt},  // at the epoch counts as none
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(row_of("status: done\n" + c.frontmatter).captured_at, c.captured_at) << c.frontmatter;
  EXPECT_EQ(row_of("status: done\ncaption_retry_after: 2024-03-10T08:15:00.5Z\n").caption_retry_after,
            1710058500);
}

TEST(ItemRowTest, ListsIdentityAndLocation) {
  auto r = row_of(
      "status: done\nlife_domains: []\npeople:\n  - Ann\n  - Bo\naccount_id: acct\n"
      "latitude: 0\nlongitude: 0\n");
  // An empty list is stored as empty text, while a key missing from the note, like albums below,
  // stays absent.
  EXPECT_EQ(r.life_domains, "");
  EXPECT_EQ(r.people, "Ann,Bo");
  EXPECT_EQ(r.albums, std::nullopt);
  EXPECT_EQ(r.identity_id, "acct");
  EXPECT_EQ(r.latitude, std::nullopt);  // null island is no location
  EXPECT_EQ(r.no_location, true);
  // identity wins when both keys are present; account_id is only the fallback.
  EXPECT_EQ(row_of("status: done\nidentity: me\naccount_id: acct\n").identity_id, "me");
}

TEST(ItemRowTest, ItemKindAndBodyTranscription) {
  // The voice folder outranks the note's media_type, which decides the type in the photos folder
  // below.
  auto r = row_of("status: done\nmedia_type: video\n", "me/voice");
  EXPECT_EQ(r.item_type, "voice_memo");
  EXPECT_EQ(row_of("status: done\nmedia_type: video\n").item_type, "video");

  static ScratchDir dir;
  auto path = dir / "voice/memo.md";
  // The transcription comes from the body here: the text under its heading, without the
  // surrounding blank lines, up to the next heading.
  write_file(path, "---\nstatus: done\n---\n## Transcription\n\nHello there.\n\n## Notes\nx\n");
  auto memo = build_item_row(path);
  ASSERT_TRUE(memo);
  EXPECT_EQ(memo->transcription, "Hello there.");
  EXPECT_EQ(memo->file_path, path.string());
  EXPECT_GT(memo->file_mtime, 0);
}

TEST(ItemRowTest, UnreadableOrFrontmatterlessNotesFail) {
  ScratchDir dir;
  EXPECT_FALSE(build_item_row(dir / "missing.md"));
  write_file(dir / "plain.md", "# no frontmatter\n");
  auto r = build_item_row(dir / "plain.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "No frontmatter found in markdown");
}

TEST(ItemRowTest, ModificationTimeBeforeEpochIsZero) {
  ScratchDir dir;
  auto path = dir / "old.md";
  write_file(path, "x");
  // Sets both access and modification time to 1000 seconds before the epoch.
  struct timespec times[2] = {{-1000, 0}, {-1000, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) GTEST_SKIP() << "file system refuses old times";
  EXPECT_EQ(file_mtime_seconds(path), 0);
  EXPECT_EQ(file_mtime_seconds(dir / "missing.md"), 0);
}

// The folder reader gives what read_note_file gives for every kind of entry, guarded or not,
// moving between folders and back: a pipe is refused without waiting for a writer, a link out of
// the vault (in a note's place or a folder's) is refused when the vault is guarded, and a large
// note is read whole.
TEST(ItemRowTest, FolderReaderReadsWhatThePathReaderReads) {
  ScratchDir outside;
  write_file(outside / "secret.md", "---\nstatus: done\ncaption: outside\n---\n");
  ScratchDir vault;
  const auto a = vault / "Registry/me/photos/2024-01";
  const auto b = vault / "Registry/me/photos/2024-02";
  write_file(a / "1.md", "---\nstatus: done\ncaption: one\n---\n");
  write_file(a / "2.md", "");
  write_file(a / "3.md", "---\nstatus: done\n");  // cut off before its closing fence
  write_file(b / "big.md", "---\nstatus: done\ncaption: " + std::string(3 << 20, 'x') + "\n---\n");
  ASSERT_EQ(::mkfifo((a / "pipe.md").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside / "secret.md", a / "out.md");
  std::filesystem::create_symlink(a / "1.md", b / "in.md");
  std::filesystem::create_directory(a / "folder.md");
  std::filesystem::create_directory_symlink(outside.path(), vault / "Registry/me/photos/2024-03");
  // The checks below use positions in this list, so add new entries at the end. The order switches
  // folders repeatedly, and the last two entries repeat earlier ones to show that refusals and
  // folder changes leave the reader working.
  const std::vector<std::filesystem::path> paths = {
      a / "1.md",      a / "2.md",
      a / "3.md",      a / "pipe.md",
      b / "big.md",    b / "in.md",
      a / "out.md",    a / "gone.md",
      a / "folder.md", vault / "Registry/me/photos/2024-03/secret.md",
      b / "in.md",     a / "1.md"};

  // Runs on every exit, including an early return from a failed ASSERT, so later tests do not
  // inherit the guard.
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;
  for (bool guarded : {false, true}) {
    utils::set_guarded_folders(guarded ? std::vector<std::filesystem::path>{vault.path()}
                                       : std::vector<std::filesystem::path>{});
    // std::launch::async is needed: a deferred task would make wait_for return deferred, never
    // ready.
    auto read_all = std::async(std::launch::async, [&] {
      std::vector<std::string> seen;
      // Created after the guard is set and used for one pass only, so nothing it holds carries
      // over from the unguarded pass.
      NoteFolderReader reader;
      for (const auto& p : paths) {
        auto expected = read_note_file(p.c_str());
        auto got = reader.read(p.native());
        // Flattens a result into one string so that size, times, text and error are compared
        // together. Only 40 characters of text are included, which keeps a failure on the 3 MiB
        // note readable.
        auto text = [](const Result<NoteFile>& f) {
          return f ? "size " + std::to_string(f->size) + " mtime " + std::to_string(f->mtime) + "." +
                         std::to_string(f->mtime_nsec) + " text " + std::to_string(f->text.size()) + ":" +
                         f->text.substr(0, 40)
                   : "error " + f.error().to_string();
        };
        EXPECT_EQ(text(got), text(expected)) << p << (guarded ? " guarded" : "");
        auto row = build_item_row(p.native(), reader);
        // Eight characters are enough for "outside" and shorten the large caption to "xxxxxxxx".
        seen.push_back(row ? row->caption.value_or("-").substr(0, 8) : row.error().to_string());
      }
      return seen;
    });
    ASSERT_EQ(read_all.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a read blocked";
    const auto seen = read_all.get();
    ASSERT_EQ(seen.size(), paths.size());
    EXPECT_EQ(seen[0], "one");
    EXPECT_EQ(seen[1], "No frontmatter found in markdown");
    EXPECT_EQ(seen[3], "Failed to read " + paths[3].string() + ": not a regular file");
    EXPECT_EQ(seen[4], "xxxxxxxx");
    // This link's target is inside the vault but in another folder; with the guard on it is
    // refused all the same.
    EXPECT_EQ(seen[5], guarded ? "Failed to read " + paths[5].string() + ": " + paths[5].string() + " " +
                                     std::string(utils::kLeavesFolder)
                               : "one");
    // Compares two booleans: the outside note must be read exactly when the vault is unguarded.
    EXPECT_EQ(seen[6] == "outside", !guarded) << seen[6];
    EXPECT_EQ(seen[9] == "outside", !guarded) << seen[9];
    EXPECT_EQ(seen[11], "one");
  }
}

}  // namespace
}  // namespace tavrin::services
