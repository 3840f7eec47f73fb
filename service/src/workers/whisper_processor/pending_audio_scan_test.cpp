/*
 * Runs the pending-audio checks, the release of stuck notes and the whole scan against real notes
 * in a temporary vault. The fixture points the service folders at that vault and makes "me" the
 * active identity; tests then write notes, fill the index slot or leave it empty, and scan. An
 * empty slot leads to the folder walk, so a test of the index route has to set the slot first. Log
 * captures confirm which route ran and how the notes were counted.
 */
#include "workers/whisper_processor/pending_audio_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "base/log_capture.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/app_names.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"
#include "utils/frontmatter.h"

namespace fs = std::filesystem;
using tavrin::testing::write_file;

namespace tavrin::workers {
namespace {

// A lock held by a process that cannot exist on Linux (pids stop below 2^22), on this host.
std::string dead_lock() {
  return platform::host_name().value_or("unknown") + ":99999999:1";
}
// The lock names another host, and the cases below count on such a lock being taken as live.
std::string live_lock() {
  return "elsewhere:" + std::to_string(::getpid()) + ":1";
}

// Each key line has to end with a newline, or the closing fence would join the last key. The
// overall status is fixed as pending, so the cases vary only the audio keys.
std::string note(std::string_view keys) {
  return "---\nstatus: pending\n" + std::string(keys) + "---\n\nbody\n";
}

// A vault whose active identity "me" keeps its notes under Registry/me/local/<machine>.
class PendingAudioScanTest : public ::testing::Test {
 protected:
  // The folders are redirected in the initializer list, before the body loads and saves the
  // configuration, so both happen inside the temporary vault. The cache is dropped first, as it
  // may still hold the configuration of an earlier test.
  PendingAudioScanTest() : folders_(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg")) {
    services::invalidate_app_config_cache();
    auto config = services::load_app_config();
    EXPECT_TRUE(config);
    models::Identity me;
    me.id = "me";
    me.display_name = "Me";
    config->identities.push_back(me);
    config->active_identity_id = "me";
    EXPECT_TRUE(services::config_save_and_cache(*config));
    mine_ = registry() / "me" / "local" / utils::machine_name();
  }
  // Runs while the members still exist and keeps this identity from reaching the next test through
  // the cache.
  ~PendingAudioScanTest() override { services::invalidate_app_config_cache(); }

  fs::path registry() const { return tmp_.path() / "Registry"; }
  std::shared_ptr<services::RegistryIndex> open_index() {
    return std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(tmp_.path(), tmp_.path() / "registry_index.sqlite"));
  }
  // Replaces a note that already exists, which tests use to change a note behind the index's back.
  fs::path add(const fs::path& path, std::string_view keys) {
    write_file(path, note(keys));
    return path;
  }
  std::vector<PendingAudioItem> scan(bool service_made_only) {
    return utils::block_on(rt_, find_pending_audio_assets(registry(), slot_, service_made_only));
  }
  static std::vector<fs::path> paths(const std::vector<PendingAudioItem>& items) {
    std::vector<fs::path> out;
    for (const auto& i : items) out.push_back(i.note_path);
    return out;
  }

  // Has to come before `folders_`, which is initialized from its path; it is also destroyed after
  // it.
  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_;
  utils::Runtime rt_{2};
  RegistryIndexSlot slot_;
  fs::path mine_;
};

TEST_F(PendingAudioScanTest, VerdictsOfBothChecks) {
  // Only the existence of the recording matters to the check, not its content.
  const fs::path rec = tmp_.path() / "rec.webm";
  write_file(rec, "RIFF");
  struct Case {
    const char* name;
    std::string keys;
    PendingVerdict voice;
    PendingVerdict video;
  } cases[] = {
      {"pending", "audio_status: pending\n", PendingVerdict::Pending, PendingVerdict::Pending},
      {"pending, live lock", "audio_status: pending\nlock: " + live_lock() + "\n", PendingVerdict::Locked,
       PendingVerdict::Locked},
      {"pending, dead lock", "audio_status: pending\nlock: " + dead_lock() + "\n", PendingVerdict::Pending,
       PendingVerdict::Pending},
      {"processing, no lock", "audio_status: processing\n", PendingVerdict::Pending, PendingVerdict::Pending},
      {"processing, dead lock", "audio_status: processing\nlock: " + dead_lock() + "\n",
       PendingVerdict::Pending, PendingVerdict::Pending},
      {"processing, live lock", "audio_status: processing\nlock: " + live_lock() + "\n",
       PendingVerdict::NotPending, PendingVerdict::NotPending},
      {"done", "audio_status: done\n", PendingVerdict::NotPending, PendingVerdict::NotPending},
      {"no status", "", PendingVerdict::NotPending, PendingVerdict::NotPending},
      {"recording gone", "audio_status: pending\nsource_file: /nowhere/a.webm\nvoice_source: app_recorded\n",
       PendingVerdict::Inaccessible, PendingVerdict::Pending},
      {"recording there",
       "audio_status: pending\nsource_file: " + rec.string() + "\nvoice_source: app_recorded\n",
       PendingVerdict::Pending, PendingVerdict::Pending},
      {"source without voice_source", "audio_status: pending\nsource_file: /nowhere/a.webm\n",
       PendingVerdict::Pending, PendingVerdict::Pending},
  };
  for (const auto& c : cases) {
    // The same path is rewritten for each case, so a verdict can come only from the keys of that
    // case.
    const fs::path p = add(tmp_.path() / "n.md", c.keys);
    EXPECT_EQ(check_pending_voice_memo_blocking(p).verdict, c.voice) << c.name;
    EXPECT_EQ(check_pending_video_blocking(p).verdict, c.video) << c.name;
  }
  // The unclosed bracket makes the frontmatter unparsable, which must end as NotPending and not as
  // an error.
  write_file(tmp_.path() / "bad.md", "---\nstatus: [\n---\n");
  EXPECT_EQ(check_pending_video_blocking(tmp_.path() / "bad.md").verdict, PendingVerdict::NotPending);
  EXPECT_EQ(check_pending_voice_memo_blocking(tmp_.path() / "bad.md").verdict, PendingVerdict::NotPending);
  EXPECT_EQ(check_pending_voice_memo_blocking(tmp_.path() / "none.md").verdict, PendingVerdict::NotPending);

  log::LogCapture capture;
  const fs::path stuck = add(tmp_.path() / "stuck.md", "audio_status: processing\n");
  auto voice = utils::block_on(rt_, check_pending_voice_memo(stuck));
  // The voice message carries the bare file name, whereas the video message below carries the full
  // path.
  EXPECT_TRUE(
      capture.contains("Whisper: Retrying stuck Processing voice memo stuck.md (stale/missing lock)"));
  EXPECT_EQ(voice.sort_date, "1970-01-01T00:00:00Z");
  EXPECT_FALSE(voice.item.is_video);
  auto video = utils::block_on(rt_, check_pending_video(stuck));
  EXPECT_TRUE(capture.contains("Whisper: Retrying stuck Processing video " + stuck.string()));
  // The flags in order: a video, not recorded in the app, and service-made, which holds for videos
  // in general.
  EXPECT_EQ(video.item, (PendingAudioItem{std::nullopt, stuck, true, false, true}));
  EXPECT_EQ(video.sort_date, "1970-01-01T00:00:00Z");

  // Sort dates: captured_at, else md_created_at, else (voice memos) the file name.
  const fs::path named = add(tmp_.path() / "20240131 154501-AB.md",
                             "audio_status: pending\nmd_created_at: 2023-05-05T00:00:00Z\n");
  EXPECT_EQ(check_pending_voice_memo_blocking(named).sort_date, "2023-05-05T00:00:00Z");
  // Without md_created_at the time now comes from the file name, which is read as UTC.
  add(named, "audio_status: pending\n");
  EXPECT_EQ(check_pending_voice_memo_blocking(named).sort_date, "2024-01-31T15:45:01Z");
  // The video check does not look at the file name, so the same note falls back to the epoch.
  EXPECT_EQ(check_pending_video_blocking(named).sort_date, "1970-01-01T00:00:00Z");
}

// Covers both repairs and the two reasons to leave a note alone: a live holder, and nothing to
// repair. The body must come through unchanged either way.
TEST_F(PendingAudioScanTest, AStartReleasesWhatAStoppedWorkerLeft) {
  struct Case {
    const char* name;
    // These keys form the whole frontmatter, as the cases need to set the overall status too,
    // which note() fixes.
    std::string keys;
    bool rewritten;
    std::string after;  // the frontmatter keys afterwards
  } cases[] = {
      {"processing, no lock", "status: processing\naudio_status: processing\n", true,
       "status: pending\naudio_status: pending\n"},
      {"processing, dead lock", "status: processing\naudio_status: processing\nlock: " + dead_lock() + "\n",
       true, "status: pending\naudio_status: pending\n"},
      {"pending, dead lock", "status: pending\naudio_status: pending\nlock: " + dead_lock() + "\n", true,
       "status: pending\naudio_status: pending\n"},
      {"processing, live lock", "status: processing\naudio_status: processing\nlock: " + live_lock() + "\n",
       false, "status: processing\naudio_status: processing\nlock: " + live_lock() + "\n"},
      {"done", "status: done\naudio_status: done\n", false, "status: done\naudio_status: done\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = tmp_.path() / "stuck.md";
    write_file(p, "---\n" + c.keys + "---\n\n# Voice Memo\n\nkept body\n");
    auto released = release_stuck_speech_note_blocking(p);
    ASSERT_TRUE(released) << released.error().to_string();
    EXPECT_EQ(*released, c.rewritten);
    const std::string text = tavrin::testing::read_file(p);
    EXPECT_TRUE(text.ends_with("---\n\n# Voice Memo\n\nkept body\n")) << text;
    auto fm = utils::parse_asset_note(text);
    ASSERT_TRUE(fm);
    // The expected keys go through the same parser, so fields are compared and the layout of the
    // rewritten frontmatter does not matter.
    auto want = utils::parse_asset_note("---\n" + c.after + "---\n");
    ASSERT_TRUE(want);
    EXPECT_EQ(fm->status, want->status);
    EXPECT_EQ(fm->audio_status, want->audio_status);
    EXPECT_EQ(fm->lock, want->lock);
  }
  // False here is a failed result, as the note does not exist; it differs from a successful "not
  // rewritten", which holds false inside the result.
  EXPECT_FALSE(release_stuck_speech_note_blocking(tmp_.path() / "none.md"));
}

// Eight notes are indexed while pending, then three are changed on disk without telling the index.
// The scan has to go by the disk for the verdict and by the index for the order.
TEST_F(PendingAudioScanTest, IndexPathKeepsItsOrderAndChecksEachNote) {
  auto opened = open_index();
  const fs::path app = add(mine_ / "voice/2024/app.md",
                           "audio_status: pending\nvoice_source: app_recorded\n"
                           "captured_at: 2024-01-01T00:00:00Z\n");
  const fs::path clip = add(mine_ / "media/2024/clip.md",
                            "audio_status: pending\nmedia_type: video\n"
                            "captured_at: 2024-05-01T00:00:00Z\n");
  const fs::path older =
      add(mine_ / "voice/2024/older.md", "audio_status: pending\ncaptured_at: 2024-02-01T00:00:00Z\n");
  const fs::path newer =
      add(mine_ / "voice/2024/newer.md", "audio_status: pending\ncaptured_at: 2024-03-01T00:00:00Z\n");
  const fs::path stuck = add(mine_ / "voice/2024/stuck.md",
                             "audio_status: pending\nvoice_source: cli_imported\n"
                             "captured_at: 2024-04-01T00:00:00Z\n");
  const fs::path locked =
      add(mine_ / "voice/2024/locked.md", "audio_status: pending\ncaptured_at: 2024-04-02T00:00:00Z\n");
  const fs::path gone = add(mine_ / "voice/2024/gone.md", "audio_status: pending\n");
  const fs::path theirs = add(registry() / "you/local/box/voice/2024/theirs.md", "audio_status: pending\n");
  for (const auto& p : {app, clip, older, newer, stuck, locked, gone, theirs})
    ASSERT_TRUE(services::registry_upsert_item(*opened, p));
  // After indexing: one note vanished, one got stuck under a dead worker, one is being worked on.
  fs::remove(gone);
  // The row still says pending, while the note now says processing under a dead lock; it must come
  // back all the same.
  add(stuck,
      "audio_status: processing\nvoice_source: cli_imported\ncaptured_at: 2024-04-01T00:00:00Z\nlock: " +
          dead_lock() + "\n");
  add(locked, "audio_status: pending\ncaptured_at: 2024-04-02T00:00:00Z\nlock: " + live_lock() + "\n");
  utils::block_on(rt_, slot_.set(opened));

  log::LogCapture capture;
  auto items = scan(false);
  // The app recording leads although it is the oldest of the five. The others run from newest to
  // oldest: May, April, March, February.
  EXPECT_EQ(paths(items), (std::vector<fs::path>{app, clip, stuck, newer, older}));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].app_recorded);
  // 2024-01-01T00:00:00Z in epoch seconds, taken from the index row.
  EXPECT_EQ(items[0].captured_at, 1704067200);
  // The other identity's row counts as a candidate and nowhere else.
  EXPECT_TRUE(
      capture.contains("Whisper scan (via index): 8 candidates => 5 pending (4 voice, 1 video), 0 not "
                       "pending, 1 locked, 0 inaccessible, 1 missing"));
  EXPECT_FALSE(capture.contains("falling back"));

  // Without the Voice Memos source: the recorded memo, the video of the Media folder and the
  // imported memo its dead worker left.
  EXPECT_EQ(paths(scan(true)), (std::vector<fs::path>{app, clip, stuck}));
}

// The note on disk is pending but was never indexed. An open index without rows ends the scan, so
// the note must not turn up and the walk must not start.
TEST_F(PendingAudioScanTest, EmptyIndexMeansNothingToDo) {
  auto opened = open_index();
  add(mine_ / "voice/2024/not-indexed.md", "audio_status: pending\n");
  utils::block_on(rt_, slot_.set(opened));
  log::LogCapture capture;
  EXPECT_TRUE(scan(false).empty());
  EXPECT_FALSE(capture.contains("falling back"));
}

// The slot is never set, so the scan walks the folders. Among the notes are one for each verdict,
// one in another identity's folder, and dates chosen so that order by date alone would give a
// different list.
TEST_F(PendingAudioScanTest, FolderWalkWithoutAnIndex) {
  const fs::path rec = tmp_.path() / "rec.webm";
  write_file(rec, "RIFF");
  const fs::path app_old = add(mine_ / "voice/a/app-old.md",
                               "audio_status: pending\nvoice_source: app_recorded\n"
                               "captured_at: 2024-01-01T00:00:00Z\n");
  // Its recording exists, so the source test passes; lost.md below names one that does not and
  // ends as Inaccessible.
  const fs::path app_new = add(mine_ / "voice/a/app-new.md",
                               "audio_status: pending\nvoice_source: app_recorded\n"
                               "source_file: " +
                                   rec.string() +
                                   "\n"
                                   "captured_at: 2024-06-01T00:00:00Z\n");
  const fs::path media_memo = add(mine_ / "media/m/memo.md",
                                  "audio_status: pending\nvoice_source: media_folder\n"
                                  "captured_at: 2023-01-01T00:00:00Z\n");
  const fs::path media_clip = add(mine_ / "media/m/clip.md",
                                  "audio_status: pending\nmedia_type: video\n"
                                  "captured_at: 2022-06-01T00:00:00Z\n");
  const fs::path media_done = add(mine_ / "media/m/done.md", "audio_status: done\n");
  const fs::path undated = add(mine_ / "voice/b/undated.md", "audio_status: pending\n");
  const fs::path named = add(mine_ / "voice/b/20240301 101010-X.md", "audio_status: pending\n");
  // Processing without a lock counts as pending again, and the creation time stands in for the
  // missing capture time.
  const fs::path dated =
      add(mine_ / "voice/b/dated.md", "audio_status: processing\nmd_created_at: 2024-02-01T00:00:00Z\n");
  const fs::path busy = add(mine_ / "voice/b/busy.md", "audio_status: pending\nlock: " + live_lock() + "\n");
  const fs::path lost = add(mine_ / "voice/b/lost.md",
                            "audio_status: pending\nsource_file: /nowhere.m4a\n"
                            "voice_source: cli_imported\n");
  const fs::path video_old =
      add(mine_ / "photos/v/old.md", "audio_status: pending\ncaptured_at: 2022-01-01T00:00:00Z\n");
  const fs::path video_new =
      add(mine_ / "photos/v/new.md", "audio_status: pending\ncaptured_at: 2022-09-01T00:00:00Z\n");
  // Has no audio status, so the walk counts it as already done.
  add(mine_ / "photos/v/photo.md", "visual_status: pending\n");
  add(registry() / "you/local/box/voice/theirs.md", "audio_status: pending\n");

  log::LogCapture capture;
  auto items = scan(false);
  // Rank goes before date: the media notes of 2022 and 2023 come ahead of voice notes from 2024,
  // and the photo folder's videos come last. Within a rank the newest is first, so the undated
  // memo, dated to the epoch, closes the voice group.
  EXPECT_EQ(paths(items), (std::vector<fs::path>{app_new, app_old, media_memo, media_clip, named, dated,
                                                 undated, video_new, video_old}));
  EXPECT_TRUE(capture.contains("Whisper: Registry index unavailable, falling back to full file scan"));
  // The 10 are 7 notes in the voice folders and 3 in the media folder. The 7 voice finds include
  // clip.md, because finds from the media folder count as voice. Already done are done.md and
  // photo.md, and the four verdicts add up to all 13 notes.
  EXPECT_TRUE(
      capture.contains("Whisper scan (file scan fallback): 10 voice .md, 3 photo .md => 9 pending (7 voice, "
                       "2 video), 2 already done, 1 locked, 1 inaccessible"));
  // The walk has no index row to take the epoch seconds from, even for notes that carry
  // captured_at.
  for (const auto& i : items) EXPECT_EQ(i.captured_at, std::nullopt);
  // Without the Voice Memos source: the recorded memos, what the Media folder holds and every
  // video; not the memos that name no source.
  EXPECT_EQ(paths(scan(true)),
            (std::vector<fs::path>{app_new, app_old, media_memo, media_clip, video_new, video_old}));
  (void)media_done, (void)busy, (void)lost;
}

}  // namespace
}  // namespace tavrin::workers
