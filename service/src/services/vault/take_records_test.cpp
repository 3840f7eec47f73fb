/*
 * Takes one folder of take records through its life in a single test: two records are written and
 * read back, files that are no record are put beside them, temporaries are swept, and one record
 * is removed. Each stage works on what the earlier ones left, so their order matters. The two good
 * records must come back unchanged after the bad files and again after the sweep.
 */
#include "services/vault/take_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;

TEST(TakeRecords, WrittenWholeAndReadBackOnlyAsTheyWereWritten) {
  TempDir tmp;
  const fs::path takes = takes_folder(tmp.path());
  const TakeRecord watched{"qbl-dreamer-daily-v00000000-1",
                           "/vault",
                           "qbl-dreamer-daily-v00000000-1.git",
                           1,
                           "watched",
                           "",
                           "refs/heads/main",
                           std::nullopt,
                           std::nullopt};
  // Fills the nested take and its locks. 1700000000123456789 is odd and far above 2^53, so a trip
  // through a double would change it and fail the comparison.
  const TakeRecord taking{
      "qbl-dreamer-daily-v00000000-2",
      "/vault",
      "qbl-dreamer-daily-v00000000-2.git",
      2,
      "taking",
      "",
      "refs/heads/main",
      std::string(40, 'a'),
      TakeStep{"locking",
               std::string(40, 'a'),
               std::string(40, 'b'),
               "refs/heads/main",
               {TakeLock{"index", "index.1f.app-tmp", 2049, 77, 1024, 1700000000123456789},
                TakeLock{"refs/heads/main", "refs/heads/main.2e.app-tmp", 2049, 78, 41, 1}}}};
  ASSERT_TRUE(write_take_record(takes, watched));
  ASSERT_TRUE(write_take_record(takes, taking));
  EXPECT_EQ(read_take_record(takes, watched.session), watched);
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));
  EXPECT_EQ(fs::status(takes).permissions() & fs::perms::all, fs::perms::owner_all);

  // What else may lie there is no record: a FIFO, a link out of the folder, a NUL, a truncated
  // record, a huge one, one naming another session or a repository elsewhere.
  const std::string whole = read_file(takes / (watched.session + ".json"));
  write_file(tmp / "elsewhere.json", whole);
  const auto named = [&](const std::string& n) { return takes / ("qbl-x-" + n + ".json"); };
  ASSERT_EQ(::mkfifo(named("fifo").c_str(), 0600), 0);
  fs::create_symlink(tmp / "elsewhere.json", named("link"));
  write_file(named("nul"), whole.substr(0, 10) + std::string(1, '\0') + whole.substr(10));
  write_file(named("truncated"), whole.substr(0, whole.size() / 2));
  // Trailing spaces are still valid JSON, so size alone rules this one out: over 1 MiB against a
  // limit of 64 KiB.
  write_file(named("huge"), whole + std::string(1 << 20, ' '));
  write_file(named("other"), whole);
  TakeRecord astray = watched;
  astray.session = "qbl-x-repository";
  astray.repository = "../../x.git";
  // The write succeeds because write_take_record checks only the session name; the repository is
  // compared with the session on reading.
  ASSERT_TRUE(write_take_record(takes, astray));
  // A lock named out of the repository's folder.
  TakeRecord outward = taking;
  // Session and repository change together so that they still agree, and only the lock gets the
  // record refused.
  outward.session = "qbl-x-lock";
  outward.repository = "qbl-x-lock.git";
  outward.take->locks[1].file = "../../.bashrc";
  ASSERT_TRUE(write_take_record(takes, outward));
  for (const char* n : {"fifo", "link", "nul", "truncated", "huge", "other", "repository", "lock"})
    EXPECT_EQ(read_take_record(takes, std::string("qbl-x-") + n), std::nullopt) << n;
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));
  // This leads to the copy written above, so a missing file is not the reason for the empty
  // result: a name starting with '.' is refused before the folder is opened.
  EXPECT_EQ(read_take_record(takes, "../elsewhere"), std::nullopt);

  // What killed writes of this vault's records left is swept; another vault's service's stays.
  write_file(takes / (watched.session + ".json.5a5a.app-tmp"), "{\"sess");
  write_file(takes / "qbl-dreamer-daily-v11111111-1.json.6b6b.app-tmp", "{");
  // The callback gets the part before ".json.", here qbl-dreamer-daily-v00000000-1 for the one it
  // claims.
  EXPECT_EQ(sweep_take_record_temporaries(
                takes, [](std::string_view session) { return session.find("-v00000000-") != session.npos; }),
            1u);
  EXPECT_FALSE(fs::exists(takes / (watched.session + ".json.5a5a.app-tmp")));
  EXPECT_TRUE(fs::exists(takes / "qbl-dreamer-daily-v11111111-1.json.6b6b.app-tmp"));
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));

  // The subfolder makes the staging folder non-empty, so its removal has to be recursive.
  fs::create_directories(take_staging_folder(takes, taking.session) / "pack");
  remove_take_record(takes, taking.session);
  EXPECT_FALSE(has_take_record(takes, taking.session));
  EXPECT_FALSE(fs::exists(take_staging_folder(takes, taking.session)));
  EXPECT_TRUE(has_take_record(takes, watched.session));
}

}  // namespace
}  // namespace tavrin::services::vault
