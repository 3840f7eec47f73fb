/*
 * Runs the scan against a real registry tree in a temporary folder and checks which notes come
 * back, in what order, and what is logged. The fixture redirects the service folders and drops the
 * cached config around each test, so the active identity is the one that the test itself saved, or
 * none.
 */
#include "workers/vlm_processor/pending_caption_scan.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "time/civil.h"
#include "utils/app_names.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

class PendingCaptionScanTest : public ::testing::Test {
 protected:
  // folders_ is built from tmp_.path(), so tmp_ must stay declared before it.
  PendingCaptionScanTest() : folders_(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg")) {
    services::invalidate_app_config_cache();
  }
  // The destructor body runs before the members go, so the cache is dropped while the folders are
  // still redirected.
  ~PendingCaptionScanTest() override { services::invalidate_app_config_cache(); }

  // Returns void because the ASSERT macros need it. A failed one leaves only this helper, not the
  // calling test.
  void make_identity() {
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    models::Identity me;
    me.id = "me";
    me.display_name = "Me";
    config->identities.push_back(me);
    config->active_identity_id = "me";
    ASSERT_TRUE(services::config_save_and_cache(*config));
  }
  fs::path registry() const { return tmp_.path() / "Registry"; }
  fs::path mine() const { return registry() / "me" / "local" / utils::machine_name(); }
  // `keys` must end with a newline when not empty, since the closing "---" follows it directly.
  fs::path add(const fs::path& path, std::string_view keys) {
    write_file(path, "---\nstatus: pending\n" + std::string(keys) + "---\n\nbody\n");
    return path;
  }
  std::vector<fs::path> scan() { return utils::block_on(rt_, scan_pending_visual_assets(registry())); }

  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_;
  utils::Runtime rt_{2};
};

TEST_F(PendingCaptionScanTest, PendingUnlockedNotesMediaFirstThenNewest) {
  make_identity();
  // Names this host with a pid above Linux's limit, so no such process runs. If the host name
  // cannot be read, the age counted from second 1 makes the lock stale anyway.
  const std::string dead = platform::host_name().value_or("unknown") + ":99999999:1";
  // Another host's lock taken just now: its age is far below 3601 s, so it still holds.
  const std::string live = "elsewhere:1:" + std::to_string(timefmt::now().seconds);
  const fs::path photos = mine() / "photos";
  const fs::path media = mine() / "media";
  const auto old_photo = add(photos / "a.md", "visual_status: pending\ncaptured_at: 2023-01-01T00:00:00Z\n");
  const auto new_photo = add(photos / "b.md", "visual_status: pending\ncaptured_at: 2024-06-01T00:00:00Z\n");
  const auto undated = add(photos / "c.md", "visual_status: pending\n");
  const auto created = add(photos / "d.md", "visual_status: pending\nmd_created_at: 2023-06-01T00:00:00Z\n");
  const auto stale =
      add(photos / "e.md", "visual_status: pending\ncaptured_at: 2022-01-01T00:00:00Z\nlock: " + dead + "\n");
  // The retry time lies far ahead, yet the note is expected in the result.
  const auto backing_off = add(photos / "f.md",
                               "visual_status: pending\ncaption_retry_after: 2999-01-01T00:00:00Z\n"
                               "captured_at: 2021-01-01T00:00:00Z\n");
  // The oldest capture of all, so only its media folder can put it first.
  const auto old_media = add(media / "m.md", "visual_status: pending\ncaptured_at: 2001-01-01T00:00:00Z\n");
  add(photos / "done.md", "visual_status: done\n");
  add(photos / "failed.md", "visual_status: failed\n");
  // Has no visual_status at all, which must not count as pending.
  add(photos / "voice.md", "audio_status: pending\n");
  add(photos / "held.md", "visual_status: pending\nlock: " + live + "\n");
  // The unclosed bracket is invalid YAML, so this note must be logged and skipped without ending
  // the scan.
  write_file(photos / "broken.md", "---\nstatus: [\n---\n");

  log::LogCapture logs;
  // After the media note the dates fall from 2024-06 through 2023-06 (from md_created_at), 2023-01
  // and 2022 to 2021; the undated note comes last.
  EXPECT_EQ(scan(),
            (std::vector<fs::path>{old_media, new_photo, created, old_photo, stale, backing_off, undated}));
  EXPECT_TRUE(logs.contains("Failed to parse frontmatter in " + (photos / "broken.md").string()));
}

TEST_F(PendingCaptionScanTest, NoIdentityFindsNothing) {
  log::LogCapture logs;
  EXPECT_TRUE(scan().empty());
  EXPECT_TRUE(logs.contains("No photo/media directories found for current account in registry: " +
                            registry().string()));
}

}  // namespace
}  // namespace tavrin::workers
