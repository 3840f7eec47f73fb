// POST /retry with the real retry step, through the service's route table on a loopback port,
// over a scratch vault with an open index: the one-asset form, the bulk job and its events.
#include "daemon/jobs/retry_assets.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/app_names.h"
#include "utils/frontmatter.h"
#include "workers/gpu_scheduler.h"

namespace tavrin::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The text holds a "---" rule of its own, so a rewrite that took a later rule for the closing
// fence would cut or move it. The tests compare this text byte for byte after a reset.
constexpr std::string_view kBody = "\n# Photo Memory\n\nA harbour.\n\n---\n\nA later rule stays.\n";

// Each test gets a scratch vault, a service on a loopback port, an open index and an event
// subscription. Requests travel over HTTP, while the test thread reaches into the same state
// through api_.state to swap the index or scheduler. SetUp also changes two things shared by the
// whole process, the cached configuration and the retry link, which is why TearDown has to undo
// them.
class RetryAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A configuration cached by an earlier test would point at that test's vault, so the cache is
    // dropped before the update, and again after it to make the next reader load what was just
    // stored.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(registry_);
    // Must come before install_retry_step, which replaces this handler; read afterwards, it would
    // be the real step and TearDown would restore the wrong one.
    saved_ = server::transcription_links().retry;
    install_retry_step();
    api_.start(rt_);
    // Subscribing needs the started service's state, and has to happen before the first request or
    // its events would be missed.
    events_.emplace(subscribe_daemon_events(*api_.state));
    auto index = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(vault_, scratch_ / "index.sqlite"));
    // A borrowed pointer: once SetUp returns, the shared_ptr handed to the state on the next line
    // is what keeps the index alive. A test that replaces the state's index must not use index_,
    // note() or row_status() afterwards.
    index_ = index.get();
    run(api_.state->registry_index->set(index));
  }
  void TearDown() override {
    // The server stops first, so the handler is not swapped while requests are still being served.
    api_.stop();
    server::TranscriptionLinks back;
    back.retry = saved_;
    server::set_transcription_links(std::move(back));
    services::invalidate_app_config_cache();
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    // The task runs on the runtime's threads while the test thread blocks in get(), which also
    // rethrows whatever the task threw. Calling this from one of those runtime threads would block
    // the thread the task may need.
    return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get();
  }
  tavrin::testing::HttpReply retry(const json& body) {
    return tavrin::testing::http_request(api_.port, "POST", "/retry", body.dump(),
                                         {{"Content-Type", "application/json"}});
  }
  // Writes the note below the identity folder "me" and indexes it at once, so its row starts out
  // agreeing with it. Writing the same path again with write_file changes only the note, which is
  // how the tests make a stale row. `frontmatter` must end in a newline, because the closing fence
  // is appended directly.
  fs::path note(const std::string& rel, const std::string& frontmatter) {
    fs::path p = registry_ / "me" / rel;
    write_file(p, "---\n" + frontmatter + "---\n" + std::string(kBody));
    EXPECT_TRUE(services::registry_upsert_item(*index_, p));
    return p;
  }
  // Gives "audio/visual" with "-" for a side the row has no value for: a photo put back to pending
  // reads "-/pending", a video "pending/pending". The index lock is held for the whole query.
  std::string row_status(const fs::path& p) {
    auto lock = index_->lock();
    return services::testing::one(lock.db(),
                                  "SELECT ifnull(audio_status,'-') || '/' || ifnull(visual_status,'-') "
                                  "FROM registry_items WHERE file_path = '" +
                                      p.string() + "'");
  }
  // For the bulk job, whose events arrive after the reply. The result includes the awaited event
  // as its last entry, each entry being the name, a space and the JSON payload.
  std::vector<std::string> events_until(std::string_view last) {
    return event_support::events_until(*events_, [&](const std::string& name) { return name == last; });
  }
  // Takes what has already arrived and does not wait, so it suits only the one-asset form, whose
  // events are out by the time it replies. Reading consumes the events: a second call sees just
  // the newer ones.
  std::vector<std::string> pending_events() {
    std::vector<std::string> seen;
    for (auto got = events_->try_recv(); got.kind == EventReceiver::Received::Kind::message;
         got = events_->try_recv())
      seen.push_back(got.message.event + " " + got.message.payload.dump());
    return seen;
  }

  // Declared first because the folders, the vault path and the index file are all built from it;
  // members are destroyed in reverse, so the directory also outlives everything that uses it.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path registry_ = vault_ / "Registry";
  const services::RegistryIndex* index_ = nullptr;
  server::RetryHandler saved_;
  utils::Runtime rt_{2};
  server::ApiTestServer api_;
  std::optional<EventReceiver> events_;
};

// Covers the pure frontmatter step without a service: which sides go back to pending, and which
// error texts, lock and status survive.
TEST(RetryReset, FrontmatterTable) {
  using models::AssetStatus;
  using models::AudioStatus;
  using models::VisualStatus;
  struct Case {
    const char* name;
    std::optional<AudioStatus> audio;
    std::optional<VisualStatus> visual;
    AssetStatus status;
    RetryReset outcome;
    std::optional<AudioStatus> audio_after;
    std::optional<VisualStatus> visual_after;
    AssetStatus status_after;
  } cases[] = {
      {"both failed", AudioStatus::Failed, VisualStatus::Failed, AssetStatus::Failed, RetryReset::reset,
       AudioStatus::Pending, VisualStatus::Pending, AssetStatus::Pending},
      {"visual failed, audio done", AudioStatus::Done, VisualStatus::Failed, AssetStatus::Done,
       RetryReset::reset, AudioStatus::Done, VisualStatus::Pending, AssetStatus::Pending},
      {"only the status failed", AudioStatus::Done, std::nullopt, AssetStatus::Failed, RetryReset::not_failed,
       AudioStatus::Done, std::nullopt, AssetStatus::Failed},
      {"done", std::nullopt, VisualStatus::Done, AssetStatus::Done, RetryReset::not_failed, std::nullopt,
       VisualStatus::Done, AssetStatus::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts with both error texts, a lock and an error set, so a field that is cleared
    // by mistake shows up as clearly as one that is left behind.
    models::AssetFrontmatter fm;
    fm.audio_status = c.audio;
    fm.visual_status = c.visual;
    fm.status = c.status;
    fm.transcription_error = "t";
    fm.caption_error = "c";
    fm.lock = "host:1:2";
    fm.error = "e";
    // The call changes fm in place; all the checks below look at the changed value.
    EXPECT_EQ(reset_failed_frontmatter(fm), c.outcome);
    EXPECT_EQ(fm.audio_status, c.audio_after);
    EXPECT_EQ(fm.visual_status, c.visual_after);
    EXPECT_EQ(fm.status, c.status_after);
    const bool reset = c.outcome == RetryReset::reset;
    // An error text goes only with its own failed side. In "visual failed, audio done" the
    // transcription error "t" stays, while the caption error, the lock and the general error are
    // removed. In a not_failed row nothing is removed.
    EXPECT_EQ(fm.transcription_error.has_value(), !(reset && c.audio == AudioStatus::Failed));
    EXPECT_EQ(fm.caption_error.has_value(), !(reset && c.visual == VisualStatus::Failed));
    EXPECT_EQ(fm.lock.has_value(), !reset);
    EXPECT_EQ(fm.error.has_value(), !reset);
  }
}

TEST_F(RetryAssetsTest, OneAssetIsResetQueuedAndAnnounced) {
  // The state needs a scheduler before the request, since the queue is inspected through this same
  // handle at the end.
  auto scheduler = workers::gpu_scheduler_new();
  run(api_.state->gpu_scheduler.set(scheduler));
  const fs::path both =
      note("media/clip.md",
           "status: failed\nmedia_type: video\naudio_status: failed\nvisual_status: failed\n"
           "transcription_error: no speech\ncaption_error: no frame\nlock: h:1:2\n"
           "captured_at: 2024-05-06T10:00:00Z\n");
  // With a file_path present the kind plays no part: even "bogus" is accepted and the one note is
  // reset.
  auto r = retry({{"file_path", both.string()}, {"kind", "bogus"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"already_pending":0,"ok":true,"reset":1})");
  // The note is written back with its keys in a different order from the input, the error texts
  // and lock gone, and the unrelated captured_at and the body unchanged.
  EXPECT_EQ(read_file(both),
            "---\nstatus: pending\nvisual_status: pending\naudio_status: pending\nmedia_type: video\n"
            "captured_at: 2024-05-06T10:00:00Z\n---\n" +
                std::string(kBody));
  EXPECT_EQ(pending_events(),
            (std::vector<std::string>{"asset-retry-reset {\"file_path\":\"" + both.string() + "\"}",
                                      "registry-updated {}"}));
  EXPECT_EQ(row_status(both), "pending/pending");
  // Both sides of the video failed, yet it is queued as a single job. Neither the request nor this
  // test's configuration names the model.
  auto queued = run(workers::gpu_scheduler_queue_snapshot(*scheduler, workers::kWholeQueue));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].asset_path, both.string());
  EXPECT_EQ(queued[0].model_name, "large-v3-turbo");
}

TEST_F(RetryAssetsTest, OneAssetReconcilesRefusesAndReportsErrors) {
  const fs::path stale = note("photos/stale.md", "status: failed\nvisual_status: failed\n");
  // A finished note under a row that still says failed; the retry must believe the note.
  const std::string done =
      "---\nstatus: done\nvisual_status: done\ncaption: A harbour\n---\n" + std::string(kBody);
  write_file(stale, done);  // the row still says failed
  const fs::path broken = registry_ / "me/photos/broken.md";
  // The bracket is never closed, so the block is not valid YAML. The file is written directly,
  // without an index row.
  write_file(broken, "---\nvisual_status: [failed\n---\n");
  // This note really is failed, so only its place outside the registry can be the reason it is
  // refused.
  write_file(scratch_ / "outside.md", "---\nstatus: failed\nvisual_status: failed\n---\n");
  // The paths cover a stale row, a relative path, an absolute path outside the vault, one that
  // begins inside the registry but climbs out of it, and an unreadable note. From
  // Registry/me/photos three steps up lead to the vault folder, so comparing path prefixes alone
  // would accept the fourth.
  struct Case {
    std::string path;
    std::string reply;
  } cases[] = {
      {stale.string(),
       R"({"already_pending":1,"message":"Asset was not in a failed state","ok":true,"reset":0})"},
      {"../x.md", R"({"error":"../x.md is not an asset note of this vault","ok":false})"},
      {(scratch_ / "outside.md").string(),
       json{{"error", (scratch_ / "outside.md").string() + " is not an asset note of this vault"},
            {"ok", false}}
           .dump()},
      {(registry_ / "me/photos/../../../outside.md").string(),
       json{{"error",
             (registry_ / "me/photos/../../../outside.md").string() + " is not an asset note of this vault"},
            {"ok", false}}
           .dump()},
      {broken.string(),
       json{{"error", "Failed to parse frontmatter for " + broken.string()}, {"ok", false}}.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = retry({{"file_path", c.path}});
    // Refusals and parse errors also answer 200; the outcome is carried by "ok" in the body.
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, c.reply);
  }
  EXPECT_EQ(read_file(stale), done);
  EXPECT_EQ(row_status(stale), "-/done");  // the row follows the note
  EXPECT_EQ(read_file(scratch_ / "outside.md"), "---\nstatus: failed\nvisual_status: failed\n---\n");
  // Neither a refusal nor a refreshed row is announced.
  EXPECT_TRUE(pending_events().empty());
}

// GET /retry-counts: the active identity's failed items by kind (a video counts in both), and
// the fixed refusal while the index is closed.
TEST_F(RetryAssetsTest, RetryCountsOfTheActiveIdentity) {
  // Two identities exist but only "me" is active, so the failed note given to "other" below must
  // not be counted.
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) {
    for (const char* id : {"me", "other"}) {
      models::Identity identity;
      identity.id = id;
      c.identities.push_back(identity);
    }
    c.active_identity_id = "me";
  }));
  services::invalidate_app_config_cache();
  auto counts = [&] { return tavrin::testing::http_request(api_.port, "GET", "/retry-counts"); };
  EXPECT_EQ(counts().body, R"({"audio":0,"ok":true,"visual":0})");
  // The notes are placed under local/ and this machine's name within the identity's folder.
  const std::string mine = "local/" + utils::machine_name() + "/";
  note(mine + "media/v.md",
       "status: failed\nmedia_type: video\naudio_status: failed\nvisual_status: failed\n");
  note(mine + "photos/done.md", "status: done\nvisual_status: done\n");
  // Written by hand because note() puts everything under "me".
  const fs::path theirs = registry_ / "other/local" / utils::machine_name() / "photos/p.md";
  write_file(theirs, "---\nstatus: failed\nvisual_status: failed\n---\n" + std::string(kBody));
  ASSERT_TRUE(services::registry_upsert_item(*index_, theirs));
  auto r = counts();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"audio":1,"ok":true,"visual":1})");

  // From here on index_ may no longer point at a live index, and the rest of the test uses HTTP
  // alone.
  run(api_.state->registry_index->set(std::nullopt));  // as before onboarding
  r = counts();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"error":"Registry index unavailable","ok":false})");
}

TEST_F(RetryAssetsTest, BulkRetryOfOneKind) {
  // Each note leads to one outcome of a Visual retry: photo and video are reset (2), the deleted
  // note is skipped (1), the broken one is an error, the already finished one is reconciled (1),
  // and the memo, failed only in audio, is left out.
  const fs::path photo = note("photos/a.md", "status: failed\nvisual_status: failed\ncaption_error: x\n");
  const fs::path memo = note("voice/m.md", "status: failed\naudio_status: failed\n");
  const fs::path video =
      note("media/v.md", "status: failed\nmedia_type: video\naudio_status: failed\nvisual_status: failed\n");
  const fs::path gone = note("photos/gone.md", "status: failed\nvisual_status: failed\n");
  // Removed, like the two rewrites below, after indexing, so the row still says failed and the job
  // still visits it.
  fs::remove(gone);
  const fs::path broken = note("photos/broken.md", "status: failed\nvisual_status: failed\n");
  write_file(broken, "---\nvisual_status: [failed\n---\n");
  const fs::path fixed = note("photos/fixed.md", "status: failed\nvisual_status: failed\n");
  write_file(fixed, "---\nstatus: done\nvisual_status: done\n---\n");
  const std::string memo_before = read_file(memo);

  auto r = retry({{"kind", "Visual"}});
  EXPECT_EQ(r.body, R"({"message":"Bulk retry started","ok":true})");
  auto seen = events_until("registry-updated");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], R"(retry-all-started {"kind":"Visual"})");
  // Compared as parsed JSON, after cutting off the event name and the space.
  EXPECT_EQ(json::parse(seen[1].substr(seen[1].find(' ') + 1)),
            (json{{"already_pending", 0},
                  {"errors", {broken.string() + ": Failed to parse frontmatter for " + broken.string()}},
                  {"kind", "Visual"},
                  {"reconciled", 1},
                  {"reset", 2},
                  {"skipped", 1}}));
  EXPECT_TRUE(seen[1].starts_with("retry-all-complete "));
  EXPECT_EQ(seen[2], "registry-updated {}");
  EXPECT_EQ(row_status(photo), "-/pending");
  EXPECT_EQ(row_status(video), "pending/pending");  // a reset note has both sides put back
  EXPECT_EQ(read_file(memo), memo_before);
  EXPECT_TRUE(read_file(photo).ends_with(std::string(kBody)));

  // Nothing failed any more but the deleted note, whose row stays until the index drops it.
  write_file(broken, "---\nstatus: done\n---\n");
  // Indexing the repaired note clears its failed row, so the next walk does not visit it.
  ASSERT_TRUE(services::registry_upsert_item(*index_, broken));
  // The lower-case kind is accepted and comes back as "Visual". The notes reset before do not
  // count as already_pending, since their rows no longer say failed.
  retry({{"kind", "visual"}});
  seen = events_until("registry-updated");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(
      seen[1],
      R"(retry-all-complete {"already_pending":0,"errors":[],"kind":"Visual","reconciled":0,"reset":0,"skipped":1})");
}

TEST_F(RetryAssetsTest, BulkRetryWithoutAnIndexReportsIt) {
  // A null pointer here, where the counts test sets no value at all; both are reported as an
  // unavailable index.
  run(api_.state->registry_index->set(std::shared_ptr<services::RegistryIndex>()));
  // An empty body means every kind. The failure comes as an event after "retry-all-started", and
  // no "retry-all-complete" follows.
  retry(json::object());
  EXPECT_EQ(events_until("retry-all-error"),
            (std::vector<std::string>{R"(retry-all-started {"kind":"All"})",
                                      R"(retry-all-error {"error":"Registry index unavailable"})"}));
}

}  // namespace
}  // namespace tavrin::daemon
