/*
 * Exercises the correspondence log and the sent status on files in a test vault, then reads the
 * files back. The append tests check the exact layout and that a log which cannot be read stays as
 * it was. The sent tests compare a snapshot of the vault before and after refused calls, and check
 * that repeating the call adds no second entry.
 */
#include "services/period_close/correspondence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "services/period_close/bookkeeping_test_vault.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using test_support::BookkeepingVault;

TEST(PeriodCloseCorrespondence, AppendsEntriesUnderOneTitle) {
  BookkeepingVault v;
  // The blank lines and spaces around the text must be gone from the stored entry, where only
  // "Thanks!" is left.
  auto path = append_accountant_correspondence(v.path(), "acme", "2026-05", "Accountant reply",
                                               "\n\n  Thanks!  \n\n");
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, v / "Notes/bookkeeping/acme/2026-05/accountant-correspondence.md");
  ASSERT_TRUE(append_accountant_correspondence(v.path(), "acme", "2026-05", "Question answered",
                                               "Line one\nLine two"));
  const std::string log = v.read("Notes/bookkeeping/acme/2026-05/accountant-correspondence.md");
  // regex_match has to cover the whole log, so a second title, an extra blank line between entries
  // or text after the last one fails the test. The two groups catch the times, which differ from
  // run to run.
  const std::regex form(
      "# Accountant correspondence \xE2\x80\x94 2026-05\n"
      "## Accountant reply \xC2\xB7 ([^\n]+)\n\nThanks!\n"
      "## Question answered \xC2\xB7 ([^\n]+)\n\nLine one\nLine two\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m, form)) << log;
  EXPECT_TRUE(test_support::is_close_time(m[1].str()));

  // A log of white space only gets no title; trailing blank lines go before the next entry.
  v.write("Notes/bookkeeping/2026-06/accountant-correspondence.md", " \n\n");
  // The blank text trims to nothing, and the entry's own leading line break becomes the first
  // character of the file.
  ASSERT_TRUE(append_accountant_correspondence(v.path(), std::nullopt, "2026-06", "K", "t"));
  EXPECT_TRUE(
      v.read("Notes/bookkeeping/2026-06/accountant-correspondence.md").starts_with("\n## K \xC2\xB7 "));
  v.write("Notes/bookkeeping/2026-07/accountant-correspondence.md", "# Old log\n\nentry\n\n\n\n");
  // Four line breaks after "entry" shrink to the single one before the next heading. The old title
  // stays as it is, even though it is not the standard one.
  ASSERT_TRUE(append_accountant_correspondence(v.path(), std::nullopt, "2026-07", "K", "t"));
  EXPECT_TRUE(v.read("Notes/bookkeeping/2026-07/accountant-correspondence.md")
                  .starts_with("# Old log\n\nentry\n## K"));
}

TEST(PeriodCloseCorrespondence, AnUnreadableLogIsNeverReplaced) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping/2026-06/accountant-correspondence.md", "# Accountant correspondence\n");
  const auto before = v.snapshot();
  // The books name fails the name check, which comes before any folder is made, so the snapshot
  // must not change.
  auto bad = append_accountant_correspondence(v.path(), "../..", "2026-05", "K", "t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid books: ../..");
  EXPECT_EQ(v.snapshot(), before);
  fs::create_directories(v / "Notes/bookkeeping/2026-05");
  // A FIFO is an entry that exists but has no text to load. Opening one for reading normally waits
  // for a writer, so the append must refuse it without hanging.
  ASSERT_EQ(::mkfifo((v / "Notes/bookkeeping/2026-05/accountant-correspondence.md").c_str(), 0600), 0);
  EXPECT_FALSE(append_accountant_correspondence(v.path(), std::nullopt, "2026-05", "K", "t"));
  // An atomic replace would have left a regular file here, so the type shows that nothing was
  // written.
  EXPECT_TRUE(fs::is_fifo(v / "Notes/bookkeeping/2026-05/accountant-correspondence.md"));
  // Too large to read whole: refused, not replaced.
  {
    // Opened in append mode, so the 28 bytes of the title line stay in front. The block around the
    // stream closes it, which flushes the data before the next call reads the file.
    std::ofstream big(v / "Notes/bookkeeping/2026-06/accountant-correspondence.md", std::ios::app);
    big << std::string((64 << 20) + 1, 'x');
  }
  EXPECT_FALSE(append_accountant_correspondence(v.path(), std::nullopt, "2026-06", "K", "t"));
  // The title line's 28 bytes plus 67108864 plus 1 make 67108893 bytes, just as the test left
  // them.
  EXPECT_EQ(fs::file_size(v / "Notes/bookkeeping/2026-06/accountant-correspondence.md"),
            28u + (64u << 20) + 1);
}

TEST(PeriodCloseMarkSent, RefusalsBeforeAnyWrite) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping/2026-05/run.md", "---\nstatus: review\n---\n");
  const auto before = v.snapshot();
  struct Case {
    std::optional<std::string> books;
    std::string period, evidence, error;
  };
  // One case for each check, in the order title, run, books, name: blank evidence is refused
  // although the run exists; 2026-06 is well formed but has no run; harbour-tools must not fall
  // back to the unnamed set's run of 2026-05; and the last period fails the name check before
  // run.md is looked up.
  const Case cases[] = {
      {std::nullopt, "2026-05", " \n ", "say how you know it went (where you saw it after sending)"},
      {std::nullopt, "2026-06", "In the Sent folder",
       "no run for period 2026-06 \xE2\x80\x94 check the period and books"},
      {"harbour-tools", "2026-05", "In the Sent folder",
       "no run for period 2026-05 in books harbour-tools \xE2\x80\x94 check the period and books"},
      {std::nullopt, "../2026-05", "In the Sent folder", "invalid period: ../2026-05"},
  };
  for (const auto& c : cases) {
    auto r = mark_period_close_sent(v.path(), c.books, c.period, c.evidence, std::nullopt);
    ASSERT_FALSE(r) << c.period;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  // Compared once after the loop, so a write by any of the four refused calls would show.
  EXPECT_EQ(v.snapshot(), before);
}

TEST(PeriodCloseMarkSent, SentWithTheEvidenceLoggedOnce) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping/harbour-tools/2026-05/run.md", "---\nstatus: review\n---\n");
  // The evidence carries outer spaces to show that it is trimmed before it is logged, while the
  // activity goes to the run's header.
  auto r =
      mark_period_close_sent(v.path(), "harbour-tools", "2026-05", "  Seen in Sent, 3 June  ", "Waiting");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, v / "Notes/bookkeeping/harbour-tools/2026-05/run.md");
  EXPECT_EQ(v.text("Notes/bookkeeping/harbour-tools/2026-05/run.md", "status"), "sent");
  EXPECT_EQ(v.text("Notes/bookkeeping/harbour-tools/2026-05/run.md", "current_activity"), "Waiting");
  // A run that is already sent accepts the call and still succeeds, but the new evidence is not
  // logged.
  ASSERT_TRUE(mark_period_close_sent(v.path(), "harbour-tools", "2026-05", "again", std::nullopt));
  const std::string log = v.read("Notes/bookkeeping/harbour-tools/2026-05/accountant-correspondence.md");
  // Had the second call added an entry, the log would no longer end with the first evidence.
  EXPECT_TRUE(log.ends_with("\n\nSeen in Sent, 3 June\n")) << log;
  EXPECT_THAT(log, Not(HasSubstr("again")));
}

}  // namespace
}  // namespace tavrin::services::period_close
