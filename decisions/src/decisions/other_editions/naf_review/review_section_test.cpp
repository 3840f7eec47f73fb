/*
 * Compares whole written cards, character for character, through a first, second and third review,
 * where the expected card of one step is the input of the next. Further tests cover a card whose
 * old review has no date, and pass a written card to the gate to show that the two agree on the
 * stamps. The last ones check the summary and the joining of lines.
 */
#include "decisions/other_editions/naf_review/review_section.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_review/outgoing_words.h"
#include "decisions/other_editions/naf_review/review_gate.h"

namespace tavrin::decisions {
namespace {

// The line feed and stray blanks in the texts are deliberate: the expected cards show `the name`
// and `there was no call` on one line.
const ReviewOutcome kNameChecked{"ok", {{"the\n name ", "said: Ana"}}, {}};
const ReviewOutcome kCallDoubted{
    "doubts", {{"date", "said: Ana"}}, {{"Thanks for the call.", "there was no\n  call", "said: Ana"}}};

// The two line feeds at the end must not add up with those put before `## Review`; the expected
// card has a single blank line there.
constexpr std::string_view kMessage =
    "---\nrecord: draft\nparty: ana\n---\nHi Ana,\n\nThanks for the call.\n\n## Notes\nmet at the fair\n\n";

TEST(WriteReview, FirstSecondAndThirdReviewNest) {
  const std::string first =
      "---\nrecord: draft\nparty: ana\nreview: ok\nreviewed_at: 2025-06-01T10:00\nreviewed_words: "
      "abc123abc123\n---\n"
      "Hi Ana,\n\nThanks for the call.\n\n## Notes\nmet at the fair\n\n"
      "## Review\n\n- checked \u00B7 the name \u2014 source: said: Ana\n";
  // Asserted, as is the second step, because later steps build on this card and would say little
  // once it is wrong.
  ASSERT_EQ(write_review(kMessage, kNameChecked, "2025-06-01T10:00", "abc123abc123"), first);

  // The three stamps are replaced where they stand, not added a second time, and the time they
  // held before, 2025-06-01T10:00, becomes the heading of the earlier review.
  const std::string second =
      "---\nrecord: draft\nparty: ana\nreview: doubts\nreviewed_at: 2025-06-02T09:30\nreviewed_words: "
      "def456def456\n"
      "---\nHi Ana,\n\nThanks for the call.\n\n## Notes\nmet at the fair\n\n"
      "## Review\n\n- checked \u00B7 date \u2014 source: said: Ana\n"
      "- doubt \u00B7 Thanks for the call. \u00B7 there was no call \u2014 source: said: Ana\n\n"
      "### Earlier review 2025-06-01T10:00\n\n- checked \u00B7 the name \u2014 source: said: Ana\n";
  ASSERT_EQ(write_review(first, kCallDoubted, "2025-06-02T09:30", "def456def456"), second);

  // Both earlier reviews stay at the same heading level, with 2025-06-02 above 2025-06-01, so
  // nesting does not deepen with each round.
  const std::string third =
      "---\nrecord: draft\nparty: ana\nreview: ok\nreviewed_at: 2025-06-03T08:00\nreviewed_words: "
      "abc123abc123\n---\n"
      "Hi Ana,\n\nThanks for the call.\n\n## Notes\nmet at the fair\n\n"
      "## Review\n\n- checked \u00B7 the name \u2014 source: said: Ana\n\n"
      "### Earlier review 2025-06-02T09:30\n\n- checked \u00B7 date \u2014 source: said: Ana\n"
      "- doubt \u00B7 Thanks for the call. \u00B7 there was no call \u2014 source: said: Ana\n\n"
      "### Earlier review 2025-06-01T10:00\n\n- checked \u00B7 the name \u2014 source: said: Ana\n";
  EXPECT_EQ(write_review(second, kNameChecked, "2025-06-03T08:00", "abc123abc123"), third);
}

TEST(WriteReview, UndatedEarlierReviewKeepsWhatFollows) {
  // This card has a `## Review` section but no `reviewed_at`, so there is no time for the heading
  // of the earlier review. The `## Log` after it must stay a section of its own behind the
  // reviews, and the surplus blank lines before it shrink to one.
  const std::string_view booking =
      "---\nrecord: booking\n---\n## Outgoing\nTable for 4.\n\n## Review\n- checked \u00B7 old \u2014 "
      "source: said: Bo\n"
      "\n\n## Log\n- 2025-05-01 booked\n";
  EXPECT_EQ(
      write_review(booking, kNameChecked, "2025-06-01T10:00", "abc123abc123"),
      "---\nrecord: booking\nreview: ok\nreviewed_at: 2025-06-01T10:00\nreviewed_words: abc123abc123\n---\n"
      "## Outgoing\nTable for 4.\n\n## Review\n\n- checked \u00B7 the name \u2014 source: said: Ana\n\n"
      "### Earlier review (undated)\n\n- checked \u00B7 old \u2014 source: said: Bo\n\n"
      "## Log\n- 2025-05-01 booked\n");
  // A text without frontmatter is refused; no frontmatter is made up for it.
  EXPECT_EQ(write_review("No card here.\n", kNameChecked, "2025-06-01T10:00", "abc123abc123"),
            fail(ErrorKind::malformed, "no frontmatter"));
}

TEST(WriteReview, WrittenCardPassesTheGateUntilItsWordsChange) {
  // Taken from the card before it is written. The gate works out the stamp again from the written
  // card, so it passes only if the added `## Review` section is not counted among the outgoing
  // words.
  const std::string stamp = words_stamp(*outgoing_words(kMessage));
  const auto ok = write_review(kMessage, kNameChecked, "2025-06-01T10:00", stamp);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(review_gate(*ok, "2025-06-01T12:00"), std::nullopt);
  std::string edited = *ok;
  // The first "Thanks" is the one in the message itself, so this edits the outgoing words and
  // leaves the stamps as they are.
  edited.replace(edited.find("Thanks"), 6, "Thinks");
  EXPECT_EQ(review_gate(edited, "2025-06-01T12:00"), "the words changed since the review");

  // Writing the review sets no `status`, so a card with doubts is held back until someone approves
  // it.
  const auto doubted = write_review(kMessage, kCallDoubted, "2025-06-01T10:00", stamp);
  ASSERT_TRUE(doubted.has_value());
  EXPECT_EQ(review_gate(*doubted, "2025-06-01T12:00"), "the review has doubts the person has not approved");
}

TEST(ReviewSummary, CountsAndOneLineDoubts) {
  EXPECT_EQ(review_summary(kNameChecked), "Reviewed: nothing doubtful.");
  EXPECT_EQ(review_summary(kCallDoubted),
            "Reviewed: 1 thing to look at.\n- Thanks for the call.: there was no call");
  ReviewOutcome three = kCallDoubted;
  // A line feed inside `about` and a tab and line break inside `why` must all vanish, or one doubt
  // would spread over several lines of the summary.
  three.doubts.push_back({"Price\n500", "was 400", "said: Ana"});
  three.doubts.push_back({"Open", "closed\tMondays\r\n", "said: Ana"});
  EXPECT_EQ(
      review_summary(three),
      "Reviewed: 3 things to look at.\n- Thanks for the call.: there was no call\n- Price 500: was 400\n"
      "- Open: closed Mondays");
}

TEST(OneLine, WhiteSpaceRunsBecomeOneBlank) {
  // The last case mixes a no-break space with an ideographic space: both count as white space, and
  // together they give one plain blank.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"  \n ", ""}, {"a", "a"}, {" a \n\n b\t c ", "a b c"}, {"a\u00A0\u3000b", "a b"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(one_line(text), line) << text;
}

}  // namespace
}  // namespace tavrin::decisions
