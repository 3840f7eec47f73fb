// The media watcher against a real index: a file whose note the index knows is skipped without
// an event; a file whose index row names a deleted note loses that row and gets a new note.
#include "workers/media_watcher/media_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "services/config_service.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/service_folders.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::write_file;

// Front matter of a photo still waiting for its steps. The source_file value is what ties the note
// to its media file, and the test later looks notes up by it. The path is written without YAML
// quotes, so it has to be one that reads as a plain value.
std::string photo_note(const fs::path& source) {
  return "---\nstatus: pending\nvisual_status: pending\nmedia_type: photo\nitem_type: photo\nsource_file: " +
         source.string() + "\ncaptured_at: 2024-01-01T00:00:00Z\n---\n\n# Photo\n";
}

// Sets up one file with a live note and one whose note is gone, runs the real watcher on its own
// runtime until it reports a detection, then compares the events and the index rows.
TEST(MediaWatcherTest, IndexedNotesAreSkippedAndRowsOfGoneNotesReplaced) {
  tavrin::testing::TempDir tmp;
  utils::ScopedServiceFolders folders(utils::service_folders_under(tmp.path(), tmp.path() / "cfg"));
  // Drops any configuration cached by an earlier test, so that the update below starts from the
  // folders just set.
  services::invalidate_app_config_cache();
  const fs::path vault = tmp.path() / "vault";
  const fs::path chosen = tmp.path() / "chosen";
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = vault.string();
    models::Identity me;
    me.id = "me";
    me.display_name = "Me";
    c.identities = {me};
    c.active_identity_id = "me";
    c.media_folders = std::vector<std::string>{chosen.string()};
  }));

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
  // Removed only after its row was written, which leaves the index naming a note that no longer
  // exists.
  fs::remove(b_gone);

  // The slot is filled from the start, so the watcher has its index without anyone opening one.
  auto slot = std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>(std::optional(index));
  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  std::promise<void> detected;
  MediaWatcherInputs in;
  in.registry_dir = vault / "Registry";
  in.registry_index = slot;
  in.speech_work = std::make_shared<utils::AsyncNotify>();
  // Runs on a runtime thread while the test thread waits, hence the lock. The promise can be set
  // only once: a second "media-detected" would make set_value throw.
  in.emit = [&](std::string_view name, const json& payload) {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(name), payload);
    if (name == "media-detected") detected.set_value();
  };
  // Declared last, so the watcher's task goes before what it reports into.
  utils::Runtime rt{2};
  // Takes the inputs by value, so they live in the coroutine's frame, and captures nothing that
  // could go away before the coroutine ends.
  auto watcher = [](MediaWatcherInputs inputs) -> boost::asio::awaitable<void> {
    co_await run_media_watcher(std::move(inputs));
  };
  boost::asio::co_spawn(rt.io(), watcher(in), boost::asio::detached);
  ASSERT_EQ(detected.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);

  // The watcher may still be running, so the events are read under the lock. Being declared after
  // the runtime, the lock is released before the runtime is torn down, and an emit waiting for it
  // can finish.
  std::lock_guard lock(mu);
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.first);
  // The exact list also proves that a.jpg was skipped: it is scanned before b.jpg, so events for
  // it would stand first.
  EXPECT_EQ(names, (std::vector<std::string>{"timeline-updated", "media-detected"}));
  const json& payload = events.back().second;
  EXPECT_EQ(payload["filename"], b.string());
  EXPECT_EQ(payload["media_kind"], "image");
  const std::string new_note = payload["asset_path"];
  EXPECT_TRUE(fs::exists(new_note));
  // One path alone means the row of the deleted note was replaced, not joined by a second one.
  EXPECT_EQ(services::registry_paths_by_source_file(*index, b.string()).value(), std::vector<std::string>{new_note});
  EXPECT_EQ(services::registry_paths_by_source_file(*index, a.string()).value(),
            std::vector<std::string>{a_note.string()});
  services::invalidate_app_config_cache();
}

}  // namespace
}  // namespace tavrin::workers
