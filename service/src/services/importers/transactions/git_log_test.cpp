/*
 * Checks the git importers at two levels: literal log lines go straight to the parser, and whole
 * imports run against small repositories that a real git builds inside a temporary vault. The
 * repository tests share a fixture with three commits on two branches, and each test then adds its
 * own branches, authors or folders. Imports under one source id depend on each other, because the
 * tips saved by one decide which commits the next one lists. The order of calls inside a test is
 * therefore part of what it checks.
 */
#include "services/importers/transactions/git_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/child_process.h"
#include "services/importers/breadcrumb_test_vault.h"
#include "testing/breadcrumb_source.h"
#include "testing/files.h"

using ::testing::HasSubstr;

namespace tavrin::services::importers {
namespace git_log_test {

namespace fs = std::filesystem;
namespace bc = models::breadcrumb;

TEST(GitLogLineTest, Lines) {
  // One set serves every call in this test, so each hash in the table below must be new; a reused
  // one would be rejected as a duplicate before the case's own reason was reached.
  std::unordered_set<std::string> seen;
  auto entry = parse_git_log_line("abc|2024-03-05T23:30:00-02:00|Fix parser|ann@example.com", std::nullopt,
                                  "tool", seen);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->ts, 1709688600);  // 2024-03-06T01:30:00Z
  // The day stays the one on the author's clock, although the same instant is already 6 March in
  // UTC.
  EXPECT_EQ(entry->date, "2024-03-05");
  EXPECT_EQ(entry->tz, "-0200");
  EXPECT_EQ(entry->text, "Fix parser");
  EXPECT_EQ(entry->source, "Git");
  EXPECT_EQ(entry->source_detail, "tool");
  // Only the repeated hash "abc" matters here: the duplicate check comes before the author and
  // date checks.
  EXPECT_FALSE(parse_git_log_line("abc|2024-03-05T23:30:00-02:00|Again|x", std::nullopt, "tool", seen));

  const std::optional<std::string> ann = "ann@example.com";
  struct Case {
    std::string line;
    std::optional<std::string> author;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"h1|2024-03-05 10:00:00+01:00|Space separated|bob@example.com", std::nullopt, "Space separated"},
      {"h2|2024-03-05T10:00:00Z|Other author|bob@example.com", ann, std::nullopt},
      {"h3|2024-03-05T10:00:00Z|No author part", ann, std::nullopt},
      {"h4|2024-03-05T10:00:00Z|No author part", std::string(), "No author part"},
      {"h5|2024-03-05T10:00:00Z|Cut | here|ann@example.com", ann, std::nullopt},
      {"h6|2024-03-05T10:00:00Z|Cut | here|ann@example.com", std::nullopt, "Cut "},
      {"h7|yesterday|Bad date|ann@example.com", std::nullopt, std::nullopt},
      {"h8|2024-03-05T10:00:00Z", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"h9|2024-03-05T10:00:00Z|Mine|ANN@example.com", ann, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_git_log_line(c.line, c.author, "tool", seen);
    EXPECT_EQ(got ? std::optional<std::string>(got->text) : std::nullopt, c.text) << c.line;
  }
  // Left out by the author filter, yet seen.
  EXPECT_FALSE(
      parse_git_log_line("h2|2024-03-05T10:00:00Z|Other author|bob@example.com", std::nullopt, "tool", seen));
  EXPECT_EQ(git_repo_name("/home/ann/code/tool/"), "tool");
  // Trailing slashes are stripped only while more than one character is left, so "/" stays, and
  // the part after its slash is empty.
  EXPECT_EQ(git_repo_name("/"), "unknown-repo");
  EXPECT_EQ(git_repo_name("/home/\xff"), "unknown-repo");
  // Three lines give two entries: the carriage return is dropped, the last line counts without a
  // line feed, and the second "b" is a repeated hash.
  EXPECT_EQ(
      git_log_entries(
          "b|2024-03-06T10:00:00Z|Second|x\r\na|2024-03-05T10:00:00Z|First|x\nb|2024-03-06T10:00:00Z|Again|x",
          std::nullopt, "r")
          .size(),
      2u);
}

// Runs git in `repo` with the author date given; fails the test when git fails.
void git(const fs::path& repo, std::vector<std::string> args, const std::string& date = {},
         const std::string& email = "ann@example.com") {
  // A failed assertion in this helper leaves only the helper; the test is marked as failed, but
  // its body runs on.
  platform::ChildSpec spec;
  spec.argv = {"git", "-C", repo.string()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // The identity comes from the environment and the user's and system's git settings are shut out,
  // so commits succeed and look the same on any machine.
  spec.env = {{"GIT_AUTHOR_NAME", "Ann"},         {"GIT_AUTHOR_EMAIL", email},
              {"GIT_COMMITTER_NAME", "Ann"},      {"GIT_COMMITTER_EMAIL", email},
              {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  // The importer reads the author date; the committer date is set to match, so that no commit
  // carries the time of the test run.
  if (!date.empty())
    spec.env.emplace_back("GIT_AUTHOR_DATE", date), spec.env.emplace_back("GIT_COMMITTER_DATE", date);
  auto run = platform::run_child(spec);
  ASSERT_TRUE(run && run->success()) << (run ? run->err : run.error().to_string());
}

// Gives each test a fresh vault with the repository "tool" inside it: "Start" and "Fix parser" by
// ann on main, and "Side work" by bob on a branch above them.
class GitRepoImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = vault_.root() / "tool";
    fs::create_directories(repo_);
    // The branch is named here because git's default name can differ, and later steps check out
    // "main" by name.
    git(repo_, {"init", "-q", "-b", "main"});
    git(repo_, {"commit", "-q", "--allow-empty", "-m", "Start"}, "2024-03-04T09:00:00+01:00");
    git(repo_, {"commit", "-q", "--allow-empty", "-m", "Fix parser"}, "2024-03-05T23:30:00-02:00");
    git(repo_, {"checkout", "-q", "-b", "side"});
    git(repo_, {"commit", "-q", "--allow-empty", "-m", "Side work"}, "2024-03-07T12:00:00+00:00",
        "bob@example.com");
    // Tests begin on main, so HEAD~1 means "Start" and new commits do not land on the side branch.
    git(repo_, {"checkout", "-q", "main"});
  }
  // Reusing an id continues from the tips its last import saved; a new id has none and reads the
  // whole history.
  ImportResult import(const bc::GitRepo& kind, std::chrono::milliseconds limit = kGitLogTimeLimit,
                      const std::string& id = "git-1") {
    auto source = tavrin::testing::breadcrumb_source(id, {kind});
    return import_git_repo(source, kind.path, kind.author_email, vault_.registry(), vault_.notes(), limit);
  }

  tavrin::testing::BreadcrumbVault vault_;
  fs::path repo_;
};

TEST_F(GitRepoImportTest, AllBranchesAndAuthorsEachSourceUnderItsOwnKey) {
  // The trailing slash must not reach the repository name, which is still expected to be "tool"
  // below.
  auto all = import({repo_.string() + "/", std::nullopt});
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(*all, 3u);
  auto stored = vault_.stored("git-1");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].text, "Fix parser");
  EXPECT_EQ(stored[1].date, "2024-03-05");
  EXPECT_EQ(stored[1].tz, "-0200");
  EXPECT_EQ(stored[1].ts, 1709688600);
  EXPECT_EQ(stored[1].source_detail, "tool");
  EXPECT_EQ(stored[2].text, "Side work");

  // A second repository with a commit the same day keeps its own day note beside the first's.
  const fs::path other = vault_.root() / "site";
  fs::create_directories(other);
  git(other, {"init", "-q", "-b", "main"});
  git(other, {"commit", "-q", "--allow-empty", "-m", "Publish"}, "2024-03-05T20:00:00-02:00");
  auto second = import({other.string(), "ann@example.com"}, kGitLogTimeLimit, "git-2");
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, 1u);
  const std::string first_day = tavrin::testing::read_file(vault_.day_notes("git/git-1") / "2024-03-05.md");
  const std::string second_day = tavrin::testing::read_file(vault_.day_notes("git/git-2") / "2024-03-05.md");
  EXPECT_THAT(first_day, HasSubstr("Fix parser")) << first_day;
  EXPECT_THAT(second_day, HasSubstr("Publish")) << second_day;

  // A third id starts without saved tips, so all three commits are read and the author filter
  // drops bob's, leaving two.
  auto mine = import({repo_.string(), "ann@example.com"}, kGitLogTimeLimit, "git-3");
  ASSERT_TRUE(mine) << mine.error().to_string();
  EXPECT_EQ(*mine, 2u);
}

// A branch fetched after an import brings commits dated before it: they are new all the same.
TEST_F(GitRepoImportTest, CommitsArrivingLaterWithOlderDatesAreImported) {
  ASSERT_EQ(import({repo_.string(), std::nullopt}), 3u);
  git(repo_, {"checkout", "-q", "-b", "fetched", "HEAD~1"});
  git(repo_, {"commit", "-q", "--allow-empty", "-m", "Old work"}, "2024-03-01T08:00:00+01:00");
  git(repo_, {"checkout", "-q", "main"});
  auto late = import({repo_.string(), std::nullopt});
  ASSERT_TRUE(late) << late.error().to_string();
  // The tips of main and side are excluded with everything below them, so only "Old work" is
  // listed, although its date precedes every commit already stored.
  EXPECT_EQ(*late, 1u);
  auto stored = vault_.stored("git-1");
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].text, "Old work");
  EXPECT_TRUE(fs::exists(vault_.day_notes("git/git-1") / "2024-03-01.md"));
  EXPECT_EQ(import({repo_.string(), std::nullopt}), 0u);
  EXPECT_EQ(vault_.stored("git-1").size(), 4u);

  // With its branch deleted and its commits gone, a saved tip is passed over.
  git(repo_, {"branch", "-q", "-D", "fetched"});
  // Deleting the branch is not enough: the reflog would still hold the commit, and the saved tip
  // would still resolve.
  git(repo_, {"reflog", "expire", "--expire=now", "--all"});
  git(repo_, {"gc", "-q", "--prune=now"});
  git(repo_, {"commit", "-q", "--allow-empty", "-m", "After gc"}, "2024-03-08T08:00:00+01:00");
  // The saved tips still name the pruned commit; without --ignore-missing git would fail on that
  // id instead of listing the one new commit.
  EXPECT_EQ(import({repo_.string(), std::nullopt}), 1u);
}

TEST_F(GitRepoImportTest, MissingAndForeignFoldersAndAHungGit) {
  auto missing = import({(vault_.root() / "nowhere").string(), std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Not a git repository: " + (vault_.root() / "nowhere").string());
  const fs::path plain = vault_.root() / "plain";
  // This folder exists, so it passes the importer's own check and git has to refuse it. Git also
  // searches parent folders, and the ceiling keeps it from finding a repository above the vault.
  fs::create_directories(plain);
  ::setenv("GIT_CEILING_DIRECTORIES", vault_.root().c_str(), 1);
  auto foreign = import({plain.string(), std::nullopt});
  ::unsetenv("GIT_CEILING_DIRECTORIES");
  ASSERT_FALSE(foreign);
  // The refusal comes from rev-parse, which runs before the log, but both calls share the "git log
  // failed" wording.
  EXPECT_TRUE(foreign.error().to_string().starts_with("git log failed: fatal: not a git repository"))
      << foreign.error().to_string();

  // A git that never answers is ended at the limit, with its process group.
  const fs::path bin = vault_.root() / "bin";
  // The script leaves a sleeping child in the background, so ending only the shell would not be
  // enough.
  tavrin::testing::write_file(bin / "git", "#!/bin/sh\n/bin/sleep 600 &\nwait\n");
  ::chmod((bin / "git").c_str(), 0755);
  // Stood in where the service takes git from (never PATH).
  ::setenv("QUOBEL_PROGRAM_DIRS", bin.c_str(), 1);
  auto hung = import({repo_.string(), std::nullopt}, std::chrono::milliseconds(300));
  ::unsetenv("QUOBEL_PROGRAM_DIRS");
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().to_string(), "git log failed: timed out after 300 ms");
  // The time limit strikes before the writer is called, so nothing may have been stored.
  EXPECT_FALSE(fs::exists(vault_.data_file("git-1")));
}

TEST(GitLogFileImportTest, LogFiles) {
  tavrin::testing::BreadcrumbVault vault;
  const fs::path log = vault.root() / "tool.log";
  tavrin::testing::write_file(
      log, "a|2024-03-05T23:30:00-02:00|Fix parser|x\nnot a line\na|2024-03-05T23:30:00-02:00|Dup|x\n");
  auto source = tavrin::testing::breadcrumb_source("log-1", {bc::GitLogFile{log.string(), "Tool"}});
  auto written = import_git_log_file(source, log.string(), "Tool", vault.registry(), vault.notes());
  ASSERT_TRUE(written) << written.error().to_string();
  // Of three lines one remains: "not a line" has a single part, and the last repeats hash "a".
  EXPECT_EQ(*written, 1u);
  EXPECT_EQ(vault.stored("log-1").at(0).source_detail, "Tool");
  tavrin::testing::write_file(log, "");
  fs::remove_all(vault.data_file("log-1").parent_path());
  // An empty log is a successful import of nothing, even with the stored data removed.
  EXPECT_EQ(import_git_log_file(source, log.string(), "Tool", vault.registry(), vault.notes()), 0u);
  // A log file with one bad byte is refused as a whole, unlike git's own output, whose bad bytes
  // are replaced.
  tavrin::testing::write_file(log, "a|\xff|x|y\n");
  EXPECT_EQ(
      import_git_log_file(source, log.string(), "Tool", vault.registry(), vault.notes()).error().to_string(),
      "Failed to read git log file: stream did not contain valid UTF-8");
}

}  // namespace git_log_test
}  // namespace tavrin::services::importers
