// The media watcher against a real index: a file whose note the index knows is skipped without
// an event; a file whose index row names a deleted note loses that row and gets a new note; a
// file that a route is still bringing in is left to that route's note.
#include "workers/media_watcher/media_watcher.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "services/config_service.h"
#include "services/media_intake_lock.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/async/rw_lock.h"
#include "utils/files/service_folders.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::write_file;

std::string photo_note(const fs::path& source) {
  return "---\nstatus: pending\nvisual_status: pending\nmedia_type: photo\nitem_type: photo\nsource_file: " +
         source.string() + "\ncaptured_at: 2024-01-01T00:00:00Z\n---\n\n# Photo\n";
}

// The configuration of one person ("me") with `vault` and one chosen media folder.
bool use_vault(const fs::path& vault, const fs::path& chosen) {
  return services::update_app_config([&](models::AppConfig& c) {
           c.tavrin_path = vault.string();
           models::Identity me;
           me.id = "me";
           me.display_name = "Me";
           c.identities = {me};
           c.active_identity_id = "me";
           c.media_folders = std::vector<std::string>{chosen.string()};
         })
      .has_value();
}

// One person ("me") with a vault and one chosen media folder, in a scratch configuration.
class MediaWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(use_vault(vault, chosen));
  }
  void TearDown() override { services::invalidate_app_config_cache(); }

  static void spawn_watcher(utils::Runtime& rt, MediaWatcherInputs in) {
    auto watcher = [](MediaWatcherInputs inputs) -> boost::asio::awaitable<void> {
      co_await run_media_watcher(std::move(inputs));
    };
    boost::asio::co_spawn(rt.io(), watcher(std::move(in)), boost::asio::detached);
  }

  tavrin::testing::TempDir tmp;
  utils::ScopedServiceFolders folders{utils::service_folders_under(tmp.path(), tmp.path() / "cfg")};
  const fs::path vault = tmp.path() / "vault";
  const fs::path chosen = tmp.path() / "chosen";
};

TEST_F(MediaWatcherTest, IndexedNotesAreSkippedAndRowsOfGoneNotesReplaced) {
  // a.jpg lies in the Media drop folder, which is scanned first; its note is indexed elsewhere.
  const fs::path a = vault / "Media" / "a.jpg";
  const fs::path b = chosen / "b.jpg";
  write_file(a, "jpeg a");
  write_file(b, "jpeg b");
  const fs::path a_note = vault / "Registry" / "old" / "a.md";
  const fs::path b_gone = vault / "Registry" / "old" / "b.md";
  write_file(a_note, photo_note(a));
  write_file(b_gone, photo_note(b));
  auto index = std::make_shared<services::RegistryIndex>(
      services::testing::open_test_index(vault, tmp.path() / "registry_index.sqlite"));
  ASSERT_TRUE(services::registry_upsert_item(*index, a_note));
  ASSERT_TRUE(services::registry_upsert_item(*index, b_gone));
  fs::remove(b_gone);

  auto slot =
      std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>(std::optional(index));
  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  std::promise<void> detected;
  MediaWatcherInputs in;
  in.registry_dir = vault / "Registry";
  in.registry_index = slot;
  in.speech_work = std::make_shared<utils::AsyncNotify>();
  in.emit = [&](std::string_view name, const json& payload) {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(name), payload);
    if (name == "media-detected") detected.set_value();
  };
  // Declared last, so the watcher's task goes before what it reports into.
  utils::Runtime rt{2};
  spawn_watcher(rt, in);
  ASSERT_EQ(detected.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);

  std::lock_guard lock(mu);
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"timeline-updated", "media-detected"}));
  const json& payload = events.back().second;
  EXPECT_EQ(payload["filename"], b.string());
  EXPECT_EQ(payload["media_kind"], "image");
  const std::string new_note = payload["asset_path"];
  EXPECT_TRUE(fs::exists(new_note));
  EXPECT_EQ(services::registry_paths_by_source_file(*index, b.string()).value(),
            std::vector<std::string>{new_note});
  EXPECT_EQ(services::registry_paths_by_source_file(*index, a.string()).value(),
            std::vector<std::string>{a_note.string()});
}

TEST_F(MediaWatcherTest, AFileARouteIsStillBringingInGetsOnlyThatRoutesNote) {
  auto index = std::make_shared<services::RegistryIndex>(
      services::testing::open_test_index(vault, tmp.path() / "registry_index.sqlite"));
  auto slot =
      std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>(std::optional(index));

  // A recording route has written memo.wav into the Media folder and not yet its note.
  auto intake = services::media_intake_lock().try_read();
  ASSERT_TRUE(intake);
  const fs::path memo = vault / "Media" / "memo.wav";
  const fs::path later = chosen / "later.jpg";  // handled after memo.wav: its event ends the scan
  write_file(memo, "RIFF");
  write_file(later, "jpeg");

  std::mutex mu;
  std::vector<std::string> detected_files;
  std::promise<void> later_detected;
  MediaWatcherInputs in;
  in.registry_dir = vault / "Registry";
  in.registry_index = slot;
  in.speech_work = std::make_shared<utils::AsyncNotify>();
  in.emit = [&](std::string_view name, const json& payload) {
    if (name != "media-detected") return;
    std::lock_guard lock(mu);
    detected_files.push_back(payload["filename"]);
    if (payload["filename"] == later.string()) later_detected.set_value();
  };
  utils::Runtime rt{2};
  spawn_watcher(rt, in);

  // Wait until the watcher queues behind the route (a newcomer then cannot read) or notes a file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    if (!services::media_intake_lock().try_read()) break;
    {
      std::lock_guard lock(mu);
      ASSERT_TRUE(detected_files.empty()) << "noted while the route was writing: " << detected_files.front();
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watcher never waited for the route";
    std::this_thread::yield();
  }

  // The route writes and indexes its note, then lets go.
  const fs::path route_note = vault / "Registry" / "me" / "voice" / "memo.md";
  write_file(route_note, "---\nstatus: pending\naudio_status: pending\nmedia_type: audio\nsource_file: " +
                             memo.string() + "\ncaptured_at: 2024-01-01T00:00:00Z\n---\n\n# Voice Memo\n");
  ASSERT_TRUE(services::registry_upsert_item(*index, route_note));
  intake.reset();

  ASSERT_EQ(later_detected.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(detected_files, std::vector<std::string>{later.string()});
  EXPECT_EQ(services::registry_paths_by_source_file(*index, memo.string()).value(),
            std::vector<std::string>{route_note.string()});
}

}  // namespace
}  // namespace tavrin::workers
