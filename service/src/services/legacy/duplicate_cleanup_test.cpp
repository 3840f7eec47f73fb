#include "services/legacy/duplicate_cleanup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "base/log_capture.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::write_file;

TEST(VoiceMemoSurvivor, ScoreThenDateFolderThenNewestFile) {
  auto memo = [](std::string path, std::int64_t len, bool accepted, bool audio_done,
                 std::optional<std::int64_t> captured = std::nullopt,
                 std::optional<std::int64_t> mtime = std::nullopt) {
    VoiceMemoCandidate c;
    c.row.file_path = std::move(path);
    c.row.transcript_chars = len;
    c.row.accepted = accepted;
    c.row.audio_done = audio_done;
    c.row.captured_at = captured;
    c.file_mtime = mtime;
    return c;
  };
  constexpr std::int64_t kMarch7 = 1709812800;  // 2024-03-07 12:00 UTC
  struct Case {
    const char* name;
    std::vector<VoiceMemoCandidate> group;
    std::string survivor;
  } cases[] = {
      {"accepted 50020 beats done 29000",
       {memo("/r/long.md", 9000, false, true), memo("/r/ok.md", 20, true, false)},
       "/r/ok.md"},
      {"25000 characters count as 10000",
       {memo("/r/huge.md", 25000, false, false), memo("/r/done.md", 0, false, true)},
       "/r/done.md"},
      {"the dated folder wins a tie",
       {memo("/r/v/2024/03/08/a.md", 5, false, false, kMarch7),
        memo("/r/v/2024/03/07/b.md", 5, false, false, kMarch7)},
       "/r/v/2024/03/07/b.md"},
      {"the newer file wins a tie, none loses to some",
       {memo("/r/none.md", 5, false, false), memo("/r/old.md", 5, false, false, std::nullopt, 100),
        memo("/r/new.md", 5, false, false, std::nullopt, 200)},
       "/r/new.md"},
      {"all equal: query order",
       {memo("/r/first.md", 5, false, false), memo("/r/second.md", 5, false, false)},
       "/r/first.md"},
  };
  for (auto& c : cases) {
    order_voice_memo_group(c.group);
    EXPECT_EQ(c.group.front().row.file_path, c.survivor) << c.name;
  }
}

// An index with the columns the clean-ups read, at the path the service uses for the vault.
class DedupRunTest : public ::testing::Test {
 protected:
  DedupRunTest() {
    invalidate_app_config_cache();
    auto c = models::app_config_default();
    c.tavrin_path = (dir_.path() / "vault").string();
    EXPECT_TRUE(config_save_and_cache(c));
    fs::create_directories(registry());
  }
  ~DedupRunTest() override { invalidate_app_config_cache(); }
  fs::path registry() const { return dir_.path() / "vault/Registry"; }

  void make_index() {
    fs::create_directories(registry_index_db_path().parent_path());
    db_.emplace(std::move(*utils::sqlite::Connection::open(registry_index_db_path())));
    ASSERT_TRUE(db_->exec(
        "CREATE TABLE registry_items (file_path TEXT, cloud_identifier TEXT, item_type TEXT, "
        "source_file_xxhash TEXT, captured_at INTEGER, transcription TEXT, transcription_accepted INTEGER, "
        "transcript_only INTEGER, audio_status TEXT, file_mtime INTEGER)"));
  }
  // A photo row, and its note when `text` is given.
  void photo(const fs::path& path, std::string_view cloud_id, const char* text,
             std::string_view type = "photo") {
    if (text) write_file(path, text);
    ASSERT_TRUE(
        db_->exec(fmt::format("INSERT INTO registry_items (file_path, cloud_identifier, item_type) "
                              "VALUES ('{}', '{}', '{}')",
                              path.string(), cloud_id, type)));
  }

  std::vector<nlohmann::json> run(bool voice = false) {
    std::mutex mu;
    std::vector<nlohmann::json> events;
    MigrationEventFn emit = [&](std::string_view, const nlohmann::json& payload) {
      std::lock_guard lock(mu);
      events.push_back(payload);
    };
    result_ = utils::block_on(runtime_, voice ? dedup_voice_memos(emit) : dedup_cloud_identifiers(emit));
    return events;
  }
  static std::vector<std::string> messages(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["message"].get<std::string>());
    return out;
  }

  ::tavrin::testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{
      ::tavrin::testing::test_folders(dir_.path(), dir_.path() / "data", dir_.path() / "config")};
  utils::Runtime runtime_{2, 2};
  std::optional<utils::sqlite::Connection> db_;
  Result<std::string> result_ = std::string();
};

TEST_F(DedupRunTest, NoIndexEndsAtTheSecondEventAndCreatesNone) {
  auto events = run();
  EXPECT_EQ(messages(events), (std::vector<std::string>{"Opening registry index...",
                                                        "Registry index not found — run indexing first"}));
  EXPECT_EQ(
      events.back().dump(),
      R"({"done":true,"files_deleted":0,"groups_processed":0,"groups_total":0,"message":"Registry index not found — run indexing first"})");
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error().to_string(), "Registry index not found — run indexing first");
  EXPECT_FALSE(fs::exists(registry_index_db_path()));
}

TEST_F(DedupRunTest, NoSharedKeyIsThreeEvents) {
  make_index();
  photo(registry() / "a.md", "", "a\n");
  photo(registry() / "b.md", "", "b\n");
  photo(registry() / "c.md", "X", "c\n");
  photo(registry() / "d.md", "X", "d\n", "video");
  auto events = run();
  EXPECT_EQ(messages(events), (std::vector<std::string>{
                                  "Opening registry index...", "Querying for duplicate cloud identifiers...",
                                  "No duplicate cloud identifiers found — nothing to deduplicate"}));
  EXPECT_EQ(events.back()["done"], true);
  for (const char* n : {"a.md", "b.md", "c.md", "d.md"}) EXPECT_TRUE(fs::exists(registry() / n)) << n;
  EXPECT_EQ(messages(run(true)).back(), "No duplicate voice memos found — nothing to deduplicate");
}

TEST_F(DedupRunTest, TheRichestUsableMemberSurvivesAndNothingOutsideIsTouched) {
  ::tavrin::testing::TempDir outside;
  make_index();
  photo(registry() / "p/plain.md", "A", "---\ntitle: x\n---\n");
  photo(registry() / "p/captioned.md", "A", "---\ncaption: a dog\n---\n");
  photo(registry() / "p/first.md", "B", "same\n");  // equal scores: the query's first stays
  photo(registry() / "p/second.md", "B", "same\n");
  photo(registry() / "p/gone.md", "C", nullptr);  // the best-ranked is gone: the other stays
  photo(registry() / "p/left.md", "C", "left\n");
  photo(outside.path() / "far.md", "D", "---\ncaption: far away\n---\n");  // outside the registry
  photo(registry() / "p/near.md", "D", "near\n");
  fs::create_symlink(outside.path() / "far.md", registry() / "p/link.md");
  photo(registry() / "p/link.md", "D", nullptr);
  photo(registry() / "p/near2.md", "E", "n\n");
  photo(registry() / "p/shot.jpg", "E", "not a note\n");

  log::LogCapture logs;
  auto events = run();
  ASSERT_TRUE(result_) << result_.error().to_string();
  EXPECT_EQ(*result_, "Cloud identifier dedup complete: 5 duplicate groups processed, 2 stale files deleted");
  EXPECT_EQ(events.back().dump(),
            R"({"done":true,"files_deleted":2,"groups_processed":5,"groups_total":5,"message":")" + *result_ +
                "\"}");
  EXPECT_EQ(messages(events)[2], "Found 5 groups with duplicate cloud identifiers");
  EXPECT_TRUE(fs::exists(registry() / "p/captioned.md"));
  EXPECT_FALSE(fs::exists(registry() / "p/plain.md"));
  EXPECT_TRUE(fs::exists(registry() / "p/first.md"));
  EXPECT_FALSE(fs::exists(registry() / "p/second.md"));
  EXPECT_TRUE(fs::exists(registry() / "p/left.md"));
  EXPECT_TRUE(fs::exists(outside.path() / "far.md"));
  EXPECT_TRUE(fs::exists(registry() / "p/near.md"));
  EXPECT_TRUE(fs::is_symlink(registry() / "p/link.md"));
  EXPECT_TRUE(fs::exists(registry() / "p/near2.md"));
  EXPECT_TRUE(fs::exists(registry() / "p/shot.jpg"));
  EXPECT_TRUE(
      logs.contains("Dedup: deleted stale file " + (registry() / "p/plain.md").string() + " (score 0)"));
}

TEST_F(DedupRunTest, ProgressEveryFiveHundredGroups) {
  make_index();
  ASSERT_TRUE(db_->exec("BEGIN"));
  for (int i = 0; i < 1000; ++i)
    for (int j = 0; j < 2; ++j)
      ASSERT_TRUE(
          db_->exec(fmt::format("INSERT INTO registry_items (file_path, item_type, source_file_xxhash, "
                                "transcription_accepted) VALUES ('{}', 'voice_memo', 'h{}', {})",
                                (registry() / fmt::format("v/{}-{}.md", i, j)).string(), i, j)));
  ASSERT_TRUE(db_->exec("COMMIT"));
  for (int i = 0; i < 1000; ++i) write_file(registry() / fmt::format("v/{}-0.md", i), "x\n");  // -1 is gone
  auto events = run(true);
  ASSERT_TRUE(result_);
  const auto m = messages(events);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[2], "Found 1000 groups of duplicate voice memos");
  EXPECT_EQ(m[3], "Processed 500/1000 groups, deleted 0 files...");
  EXPECT_EQ(m[4], "Processed 1000/1000 groups, deleted 0 files...");
  EXPECT_EQ(m[5],
            "Voice memo dedup complete: 1000 duplicate groups processed, 0 stale files deleted. Re-index to "
            "refresh the registry.");
  // Each survivor ranked first was gone, so the one existing note of each group stayed.
  EXPECT_TRUE(fs::exists(registry() / "v/999-0.md"));
}

}  // namespace
}  // namespace tavrin::services
