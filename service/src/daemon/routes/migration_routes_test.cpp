// The duplicate clean-ups through their routes, over an index the indexer built from a fixture
// vault, followed on the service's own bus; the refusal of a second start; the V4 and bug-report
// bodies.
#include "daemon/routes/migration_routes.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include "codec/json_read.h"
#include "daemon/events/event_test_support.h"
#include "daemon/jobs/migration_jobs.h"
#include "daemon/routes/migration_bodies.h"
#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/rebuild/index_builds.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/sqlite/connection.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {
namespace fs = std::filesystem;
using tavrin::testing::http_request;
using tavrin::testing::write_file;

class MigrationRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config cache belongs to the process, so one filled by an earlier test has to go before
    // this test's folders are used.
    services::invalidate_app_config_cache();
    // Written before the server starts, so the first request already finds the vault and the
    // identity `ana`, whose name is also the folder that photos() and voice() point into.
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = (scratch_ / "vault").string();
      c.identities.push_back({"ana", "Ana", "", true, std::nullopt});
      c.active_identity_id = "ana";
    }));
    api_.start(rt_);
  }
  void TearDown() override {
    // Stopped before the cache is cleared, so that no request can fill it again with this test's
    // config.
    api_.stop();
    services::invalidate_app_config_cache();
  }
  fs::path registry() const { return scratch_ / "vault/Registry"; }
  fs::path photos() const { return registry() / "ana/cloud/icloud/photos"; }
  fs::path voice() const { return registry() / "ana/cloud/icloud/voice"; }

  // Indexes the notes as they are on disk at this moment. Tests call it after writing their files;
  // a change made later leaves the index stale, which the cloud ID test uses on purpose.
  void build_index() {
    auto index = services::open_registry_index(registry());
    ASSERT_TRUE(index) << index.error().to_string();
    auto built = services::full_build(*index, [](unsigned, std::string_view) {});
    ASSERT_TRUE(built) << built.error().to_string();
  }
  // Sets access and modification time alike, in whole seconds; the second number of each pair is
  // microseconds.
  static void set_mtime(const fs::path& p, std::int64_t secs) {
    const timeval times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
  }
  std::string post(const std::string& path) { return http_request(api_.port, "POST", path).body; }
  // The payloads of `name` events up to the one with `done` true, waiting up to a minute each.
  static std::vector<std::string> until_done(EventReceiver& rx, const std::string& name) {
    // Other events on the bus are skipped. When next_event yields nothing the loop ends too, so a
    // job that never reports `done` gives a short list and a failed check, not an endless wait.
    // dump() writes keys in alphabetical order, which is why the expected strings have theirs in
    // that order.
    std::vector<std::string> seen;
    while (auto m = event_support::next_event(rx)) {
      if (m->event != name) continue;
      seen.push_back(m->payload.dump());
      if (m->payload.value("done", false)) break;
    }
    return seen;
  }

  // The order of the members matters: folders_ uses scratch_, and api_ runs on rt_. Destruction
  // goes the other way, so the server goes before its runtime and the folder redirection before
  // the directory it points to.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

// Three groups, one rule each: ONE loses its poorer note, TWO must keep the only file still there,
// THREE must keep its only note inside the registry. That makes three groups processed but a
// single deletion.
TEST_F(MigrationRoutesTest, CloudIdDedupKeepsTheCaptionedNoteAndNeverLosesAGroupsLastNote) {
  // Group ONE is the ordinary case: both files exist and only the caption sets them apart, so
  // plain.md is the one to go.
  write_file(photos() / "a/plain.md", "---\nstatus: done\ncloud_identifier: ONE\n---\n");
  write_file(photos() / "a/rich.md",
             "---\nstatus: done\ncloud_identifier: ONE\ncaption: a dog on a beach\n---\n");
  // Group TWO: the caption ranks gone.md first at indexing time, so other.md would be the stale
  // one if the job went by the index alone.
  write_file(photos() / "b/gone.md",
             "---\nstatus: done\ncloud_identifier: TWO\ncaption: kept by score\n---\n");
  write_file(photos() / "b/other.md", "---\nstatus: done\ncloud_identifier: TWO\n---\n");
  // One note is no duplicate; THREE becomes a group only through the row inserted below.
  write_file(photos() / "c/lonely.md", "---\nstatus: done\ncloud_identifier: THREE\n---\n");
  build_index();
  fs::remove(photos() / "b/gone.md");  // the best-ranked member of TWO is gone since indexing
  // A row the indexer would never write: a note outside the registry sharing THREE.
  tavrin::testing::TempDir outside;
  write_file(outside / "far.md", "---\nstatus: done\ncloud_identifier: THREE\ncaption: far far away\n---\n");
  {
    // The connection closes at the end of this block, before the job is started and works on the
    // index itself.
    auto db = utils::sqlite::Connection::open(services::registry_index_db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec(fmt::format("INSERT INTO registry_items (file_path, item_type, cloud_identifier, status) "
                             "VALUES ('{}', 'photo', 'THREE', 'done')",
                             (outside / "far.md").string())));
  }

  // Subscribed before the post, because the job starts in the background at once and its first
  // events could otherwise be missed.
  auto rx = subscribe_daemon_events(*api_.state);
  EXPECT_EQ(post("/migrations/cloud-id/dedup"), R"({"message":"Cloud ID dedup started","ok":true})");
  const auto seen = until_done(rx, "cloud-id-dedup-progress");
  // Has to be an ASSERT: the checks below index into the list, and a shorter one would be read
  // past its end.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(
      seen[2],
      R"({"done":false,"files_deleted":0,"groups_processed":0,"groups_total":3,"message":"Found 3 groups with duplicate cloud identifiers"})");
  // The one deletion is plain.md. TWO and THREE still count as processed although nothing was
  // removed from them.
  EXPECT_EQ(
      seen[3],
      R"({"done":true,"files_deleted":1,"groups_processed":3,"groups_total":3,"message":"Cloud identifier dedup complete: 3 duplicate groups processed, 1 stale files deleted"})");
  EXPECT_TRUE(fs::exists(photos() / "a/rich.md"));
  EXPECT_FALSE(fs::exists(photos() / "a/plain.md"));
  EXPECT_TRUE(fs::exists(photos() / "b/other.md"));
  EXPECT_TRUE(fs::exists(photos() / "c/lonely.md"));
  EXPECT_TRUE(fs::exists(outside / "far.md"));
}

// Each of the groups h1, h2 and h3 is settled by a different step of the ranking, with the earlier
// steps tied where a later one is tested.
TEST_F(MigrationRoutesTest, VoiceMemoDedupRanksByScoreThenDateFolderThenNewestFile) {
  // Long enough that length alone would favour this note by 9000 to 20, so only the accepted flag
  // can make the short one win.
  const std::string long_text(9000, 'w');
  // Score: accepted with 20 characters (50020) beats done with 9000 (29000).
  write_file(voice() / "s/accepted.md",
             "---\nstatus: done\nsource_file_xxhash: h1\ntranscription_accepted: true\n"
             "transcription: twenty characters ok\n---\n");
  write_file(voice() / "s/long.md",
             "---\nstatus: done\nsource_file_xxhash: h1\naudio_status: done\ntranscription: " + long_text +
                 "\n---\n");
  // Equal scores: the note filed under its capture date wins.
  const std::string dated =
      "---\nstatus: done\nsource_file_xxhash: h2\ncaptured_at: 2024-03-07T12:00:00Z\n---\n";
  // Both notes have the same text, captured on 2024-03-07. This one lies in the folder of the day
  // after, so the folder is what tells them apart.
  write_file(voice() / "2024/03/08/elsewhere.md", dated);
  write_file(voice() / "2024/03/07/dated.md", dated);
  // Equal scores, no dated folder: the newer file wins.
  write_file(voice() / "m/old.md", "---\nstatus: done\nsource_file_xxhash: h3\n---\n");
  write_file(voice() / "m/new.md", "---\nstatus: done\nsource_file_xxhash: h3\n---\n");
  // Set by hand because files written one after the other could carry nearly the same time; here
  // new.md is ten million seconds younger.
  set_mtime(voice() / "m/old.md", 1700000000);
  set_mtime(voice() / "m/new.md", 1710000000);
  build_index();

  auto rx = subscribe_daemon_events(*api_.state);
  EXPECT_EQ(post("/migrations/voice-memo/dedup"), R"({"message":"Voice memo dedup started","ok":true})");
  const auto seen = until_done(rx, "voice-memo-dedup-progress");
  ASSERT_FALSE(seen.empty());
  // One deletion for each of the three groups. Only the last event is compared; the ones before it
  // are free to change.
  EXPECT_EQ(
      seen.back(),
      R"({"done":true,"files_deleted":3,"groups_processed":3,"groups_total":3,"message":"Voice memo dedup complete: 3 duplicate groups processed, 3 stale files deleted. Re-index to refresh the registry."})");
  EXPECT_TRUE(fs::exists(voice() / "s/accepted.md"));
  EXPECT_FALSE(fs::exists(voice() / "s/long.md"));
  EXPECT_TRUE(fs::exists(voice() / "2024/03/07/dated.md"));
  EXPECT_FALSE(fs::exists(voice() / "2024/03/08/elsewhere.md"));
  EXPECT_TRUE(fs::exists(voice() / "m/new.md"));
  EXPECT_FALSE(fs::exists(voice() / "m/old.md"));
}

// The server runs in this process, so a claim taken by the test blocks the route just as a running
// job would. No job is ever started here.
TEST_F(MigrationRoutesTest, ASecondStartOfARunningJobIsRefused) {
  struct Route {
    const char* path;
    MigrationJob job;
    const char* refusal;
  } routes[] = {
      {"/migrations/cloud-id/backfill", MigrationJob::cloud_id_backfill,
       "Cloud ID backfill is already running"},
      {"/migrations/cloud-id/rename", MigrationJob::cloud_id_rename, "Cloud ID rename is already running"},
      {"/migrations/cloud-id/dedup", MigrationJob::cloud_id_dedup, "Cloud ID dedup is already running"},
      {"/migrations/voice-memo/title-backfill", MigrationJob::voice_memo_title_backfill,
       "Voice memo title backfill is already running"},
      {"/migrations/voice-memo/dedup", MigrationJob::voice_memo_dedup, "Voice memo dedup is already running"},
  };
  for (const auto& r : routes) {
    // Held until the end of the loop body, so the claim is still taken when the post arrives. Each
    // round uses a different job.
    auto running = MigrationJobClaim::take(r.job);  // as a run in progress holds it
    ASSERT_TRUE(running) << r.path;
    // Doubled braces are fmt's way to write a single one.
    EXPECT_EQ(post(r.path), fmt::format(R"({{"error":"{}","ok":false}})", r.refusal));
  }
  // Tested apart from the others because this handler reads its body before it asks for the claim:
  // only a readable body gets as far as the refusal.
  auto running = MigrationJobClaim::take(MigrationJob::v4);
  auto reply = http_request(api_.port, "POST", "/migrations/v4/run", R"(["ana","Ana","x"])",
                            {{"Content-Type", "application/json"}});
  EXPECT_EQ(reply.body, R"({"error":"v4 migration is already running","ok":false})");
}

// V4RunBody can be sent as an object or as an array of its fields in order; all three fields are
// required. In BugReportBody both fields are optional.
TEST(MigrationBodies, V4RunAndBugReportRead) {
  auto array = codec::read_json_text<V4RunBody>(R"(["ana","Ana","0A1B2C3D"])");
  ASSERT_TRUE(array);
  // Joined into one string, so a swap of two positions shows up in a single comparison.
  EXPECT_EQ(array->identity_id + "|" + array->display_name + "|" + array->primary_folder, "ana|Ana|0A1B2C3D");
  // The unknown key `x` is ignored, not refused.
  auto extra = codec::read_json_text<V4RunBody>(
      R"({"identity_id":"a","display_name":"b","primary_folder":"c","x":1})");
  EXPECT_TRUE(extra);
  // An object is refused with the name of a missing field, an array for having too few elements.
  struct Refused {
    const char* text;
    const char* error;
  } refused[] = {
      {"{}", "missing field `identity_id`"},
      {R"({"identity_id":"a","display_name":"b"})", "missing field `primary_folder`"},
      {R"(["a","b"])", "struct V4RunBody with 3 elements"},
  };
  for (const auto& r : refused) {
    auto body = codec::read_json_text<V4RunBody>(r.text);
    ASSERT_FALSE(body) << r.text;
    EXPECT_THAT(body.error().text(), HasSubstr(r.error)) << body.error().text();
  }
  // No fields, an empty array and an explicit null all read as absent.
  for (const char* text : {"{}", "[]", R"({"report_ref":null})"}) {
    auto report = codec::read_json_text<BugReportBody>(text);
    ASSERT_TRUE(report) << text;
    EXPECT_FALSE(report->report_ref || report->description);
  }
}

}  // namespace
}  // namespace tavrin::daemon::server
