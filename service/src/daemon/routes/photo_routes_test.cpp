// The photo routes through the service's own route table, on a real loopback port, with a demo
// identity whose fixture photos the test lays out (the access probe of a non-demo identity runs
// the service's own executable, so it is tried end to end in tests/quobeld/photo_routes_test.sh).
#include "daemon/routes/photo_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/app_names.h"
#include "utils/async/block_on.h"
#include "utils/files/service_folders.h"
#include "utils/sqlite/connection.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::http_request;
using tavrin::testing::write_file;

// The ending shared by the 404 texts of all three photo routes. It is spelled out here and not
// taken from the code under test, so a change of wording shows up as a failure.
constexpr const char* kNotFoundTail =
    " — no cloud_identifier is stored for this asset, so it can't be resolved to this PC's Photos library "
    "(the "
    "photo_uuid came from another computer). Re-index on the PC that owns the library, or run the cloud-id "
    "backfill.";

// Sets up a demo identity with one fixture photo, FIX-1, and starts the server over it. The photo
// needs three things that must agree: the index row, the note the row points to, and the image
// beneath the demo's data folder.
class PhotoRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the change and again after it, so that neither an earlier test's config nor a
    // stale copy of this one is used.
    services::invalidate_app_config_cache();
    const fs::path demo = scratch_ / "demo";
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = (scratch_ / "vault").string();
      models::Identity id;
      id.id = "demo";
      id.display_name = "Demo";
      id.demo_dataset_root = demo.string();
      c.identities.push_back(id);
      c.active_identity_id = "demo";
    }));
    services::invalidate_app_config_cache();
    // The index as the lookups read it: one fixture photo of the demo identity.
    const fs::path note = scratch_ / "vault" / "Registry" / "demo" / "photos" / "beach.md";
    // The note's original_filename is what leads from the index row to the image: beach.jpg is
    // looked for beneath the demo's library folder, here inside a year folder.
    write_file(note, "---\nstatus: done\noriginal_filename: beach.jpg\n---\n");
    write_file(demo / "generate" / "photos" / "library" / "demo" / "2019" / "beach.jpg", "JPEG BYTES");
    fs::create_directories(services::registry_index_db_path().parent_path());
    auto db = utils::sqlite::Connection::open(services::registry_index_db_path());
    ASSERT_TRUE(db);
    // The table is made by hand with just these four columns, which are enough for the fixture and
    // cloud identifier lookups.
    ASSERT_TRUE(
        db->exec("CREATE TABLE registry_items (file_path TEXT, photo_uuid TEXT, identity_id TEXT, "
                 "cloud_identifier TEXT)"));
    // The cloud identifier is left NULL, as for an asset that has none stored. The file path must
    // be the note's full path, since the lookup reads the note.
    ASSERT_TRUE(
        db->exec("INSERT INTO registry_items VALUES ('" + note.string() + "', 'FIX-1', 'demo', NULL)"));
    api_.start(rt_);
  }
  // The server has to stop before the runtime and the scratch folder are destroyed, which happens
  // after this function.
  void TearDown() override {
    api_.stop();
    services::invalidate_app_config_cache();
  }

  // Declared first because the folders below are built from it, and therefore removed last.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(PhotoRoutesTest, FixturesAreServedAndOtherPhotosAreNotFound) {
  auto jpeg = http_request(api_.port, "GET", "/photos/FIX-1");
  EXPECT_EQ(jpeg.status, 200u);
  EXPECT_EQ(jpeg.headers["content-type"], "image/jpeg");
  EXPECT_EQ(jpeg.body, "JPEG BYTES");
  auto original = http_request(api_.port, "GET", "/photos/FIX-1/original");
  EXPECT_EQ(original.status, 200u);
  EXPECT_EQ(original.headers["content-type"], "application/octet-stream");
  // Both routes give the same file for a fixture; only the content type differs.
  EXPECT_EQ(original.body, "JPEG BYTES");

  struct Case {
    const char* target;
    std::string body;
  };
  // The three cases fail for different reasons. "fix-1" shows that the uuid is matched with its
  // case, NOPE is not in the index, and the live route serves no fixture even for FIX-1. Only the
  // plain route puts "Photo not found: " in front.
  for (const Case& c :
       {Case{"/photos/fix-1", "Photo not found: no Photos library on linux — cannot read fix-1"},
        Case{"/photos/NOPE/original", "no Photos library on linux — cannot export NOPE"},
        Case{"/photos/FIX-1/live",
             "no Photos library on linux — cannot read the Live Photo video of FIX-1"}}) {
    auto r = http_request(api_.port, "GET", c.target);
    EXPECT_EQ(r.status, 404u) << c.target;
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(r.body, c.body + kNotFoundTail) << c.target;
  }
}

TEST_F(PhotoRoutesTest, ExploreChecksTheTokenBeforeTouchingTheDisk) {
  write_file(scratch_ / "tree" / "note.txt", "hello");
  const std::string tree = (scratch_ / "tree").string();
  // The explorer creates this folder when it runs, so its absence after the wrong token shows that
  // the refusal came first.
  const fs::path cache = utils::brand_scratch_dir() / "explore-cache";
  auto wrong = http_request(api_.port, "GET", "/fda/explore?path=" + tree + "&token=nope");
  EXPECT_EQ(wrong.status, 403u);
  EXPECT_EQ(wrong.body, "Invalid FDA token");
  EXPECT_FALSE(fs::exists(cache));
  // Leaving the token out is a malformed query and gives 400, whereas a wrong token gives 403.
  EXPECT_EQ(http_request(api_.port, "GET", "/fda/explore?path=" + tree).status, 400u);

  auto page = http_request(api_.port, "GET",
                           "/fda/explore?path=" + tree + "&token=" + api_.state->fda_token + "&depth=1");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.headers["content-type"], "text/plain; charset=utf-8");
  // The size 5B is the length of "hello", the text written to the file above.
  EXPECT_THAT(page.body, HasSubstr("lines=3 showing=1-3]\n" + tree + "/\n  note.txt  5B  ")) << page.body;
  EXPECT_TRUE(fs::exists(cache));
  // The token is right this time, so the 500 comes from the explorer turning down a path that is
  // not absolute.
  auto refused = http_request(api_.port, "GET", "/fda/explore?path=relative&token=" + api_.state->fda_token);
  EXPECT_EQ(refused.status, 500u);
}

TEST_F(PhotoRoutesTest, RescanAndVoiceMemoStatusAnswerAtOnce) {
  // Asked twice to show that a repeated request gets the same answer and does not wait for an
  // earlier one.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(http_request(api_.port, "POST", "/photos/rescan").body, R"({"ok":true,"started":true})");
  auto status = http_request(api_.port, "GET", "/fda/status");
  EXPECT_EQ(status.status, 200u);
  EXPECT_EQ(status.body,
            R"({"directory_exists":false,"has_access":false,"message":"Voice memos only available on macOS",)"
            R"("ok":true,"voice_memo_failed":0,"voice_memo_pending":0})");
}

TEST_F(PhotoRoutesTest, VoiceMemoCountsAreTheActiveIdentitysOnly) {
  const fs::path registry = scratch_ / "vault" / "Registry";
  // A separate index file, opened with the test helper, because the table made in SetUp has only
  // the few columns the photo lookups need.
  auto index = std::make_shared<services::RegistryIndex>(
      services::testing::open_test_index(scratch_ / "vault", scratch_ / "status-index.sqlite"));
  // Writes a memo's note in the given identity's folder and adds it to the index; the audio status
  // decides which queue it falls into. A failed ASSERT inside leaves only this lambda, so the test
  // would go on to the counts.
  auto memo = [&](const std::string& identity, const std::string& name, const std::string& audio) {
    const fs::path note = registry / identity / "local" / utils::machine_name() / "voice" / (name + ".md");
    write_file(note,
               "---\nstatus: pending\naudio_status: " + audio + "\ncaptured_at: 2024-05-01T10:00:00Z\n---\n");
    ASSERT_TRUE(services::registry_upsert_item(*index, note));
  };
  memo("demo", "mine", "pending");
  memo("demo", "broken", "failed");
  memo("other", "theirs", "pending");
  memo("other", "theirs-broken", "failed");
  // Handed over after the notes are indexed, and waited for, so the request below finds the index
  // in its slot.
  utils::block_on(rt_, api_.state->registry_index->set(index));
  auto status = nlohmann::json::parse(http_request(api_.port, "GET", "/fda/status").body);
  // Of the four memos two are pending and two failed, one of each per identity, so a count of 2
  // would mean that the other identity's memos were included.
  EXPECT_EQ(status["voice_memo_pending"], 1);
  EXPECT_EQ(status["voice_memo_failed"], 1);
}

TEST(TokenMatches, WholeTextsOnly) {
  EXPECT_TRUE(token_matches("abc", "abc"));
  // The texts cover a different last letter, a prefix, a longer text and an empty one, so neither
  // a shared beginning nor a shorter input passes as a match.
  for (const char* other : {"abd", "ab", "abcd", ""}) EXPECT_FALSE(token_matches(other, "abc")) << other;
}

}  // namespace
}  // namespace tavrin::daemon::server
