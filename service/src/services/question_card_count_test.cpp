/*
 * Builds one scratch vault that mixes countable cards with entries that must be passed over
 * (favours, a subfolder, broken UTF-8, a file outside any questions folder, a link, a pipe), then
 * checks the totals for several search texts against it.
 */
#include "services/question_card_count.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(QuestionCardCount, CountsCardsThatMentionTheTextButNoFavours) {
  testing::TempDir dir;
  const fs::path vault = dir.path() / "vault";
  const fs::path ana = vault / "Registry" / "ana" / "questions";
  const fs::path bo = vault / "Registry" / "bo" / "questions";
  testing::write_file(ana / "q1.md", "---\nasked_by: money-round\n---\nPay the rent?\n");
  testing::write_file(ana / "q2.txt", "asked_by: money-round\n");  // any name counts
  testing::write_file(ana / "q3.md", "---\nkind: favour\n---\nmoney-round\n");
  testing::write_file(ana / "q4.md", "---\nasked_by: growth-round\n---\nlater: kind: favour\n");
  testing::write_file(ana / "sub" / "q5.md", "money-round\n");  // a subfolder never counts
  testing::write_file(ana / "bad.md", std::string("money-round \xff\xfe\n"));
  testing::write_file(bo / "q1.md", "money-round\n");
  testing::write_file(vault / "Registry" / "loose.md", "money-round\n");
  testing::write_file(dir.path() / "outside.md", "money-round\n");
  fs::create_symlink(dir.path() / "outside.md", bo / "link.md");
  // A plain blocking open of a pipe without a writer would hang, so this entry also checks that
  // the count comes back at all.
  ASSERT_EQ(::mkfifo((bo / "pipe.md").c_str(), 0600), 0);

  // These are q1.md, q2.txt and bo/q1.md; the match is case-sensitive, so "Money-Round" finds
  // none.
  EXPECT_EQ(count_question_cards_mentioning(vault, "money-round"), 3u);
  EXPECT_EQ(count_question_cards_mentioning(vault, "Money-Round"), 0u);
  // Every readable card without a favour mark: q1, q2, bo/q1.
  EXPECT_EQ(count_question_cards_mentioning(vault, ""), 3u);
  // A vault that cannot be listed gives zero, not an error.
  EXPECT_EQ(count_question_cards_mentioning(dir.path() / "no-vault", ""), 0u);
}

}  // namespace
}  // namespace tavrin::services
