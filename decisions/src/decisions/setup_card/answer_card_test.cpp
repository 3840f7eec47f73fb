/*
 * Checks the card rewrites by comparing whole card texts, so key order, quoting and blank lines
 * are pinned along with the values. Where steps build on each other, as in linking and relinking
 * or a first and second answer, the text one call returns is the input of the next. Tables of
 * named cases cover refused answers and the reading of an earlier answer.
 */
#include "decisions/setup_card/answer_card.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

constexpr std::string_view kTime = "2026-01-02T03:04:05+00:00";

TEST(AnswerClip, LinkReadAndUnlink) {
  auto linked = setup_card_set_answer_clip("---\nstatus: open\n---\nWhat next?", "memos/a.m4a");
  EXPECT_EQ(linked,
            "---\nstatus: open\nanswer_clip: \"memos/a.m4a\"\nanswer_pending: spoken\n---\n\nWhat next?");
  ASSERT_TRUE(linked);
  EXPECT_EQ(setup_card_answer_clip(*linked), "memos/a.m4a");

  // The new clip takes the old one's place in the frontmatter, and its inner quotes are written
  // with a backslash.
  auto relinked = setup_card_set_answer_clip(*linked, "memos/b \"2\".m4a");
  EXPECT_EQ(
      relinked,
      "---\nstatus: open\nanswer_clip: \"memos/b \\\"2\\\".m4a\"\nanswer_pending: spoken\n---\n\nWhat next?");
  EXPECT_EQ(setup_card_answer_clip(*relinked), "memos/b \"2\".m4a");

  // Only status "open" brings the pending mark: neither this answered card nor the next one, which
  // has no status, gets it.
  EXPECT_EQ(setup_card_set_answer_clip("---\nstatus: answered\n---\nQ", "c"),
            "---\nstatus: answered\nanswer_clip: \"c\"\n---\n\nQ");
  EXPECT_EQ(setup_card_set_answer_clip("---\nq: x\n---\nQ", "c"), "---\nq: x\nanswer_clip: \"c\"\n---\n\nQ");

  EXPECT_EQ(setup_card_unlink_answer_clip(
                "---\nanswer_clip: \"a\"\nstatus: open\nanswer_pending: spoken\n---\nBody\n"),
            "---\nstatus: open\n---\n\nBody\n");
  EXPECT_EQ(setup_card_answer_clip("---\nanswer_clip: \"\"\n---\n"), std::nullopt);

  // A byte order mark before the fence makes the rewrites refuse the card, just as missing
  // frontmatter does.
  for (std::string_view card : {"no frontmatter", "\xEF\xBB\xBF---\nstatus: open\n---\n"}) {
    EXPECT_EQ(setup_card_set_answer_clip(card, "a"), std::nullopt);
    EXPECT_EQ(setup_card_answer_clip(card), std::nullopt);
    EXPECT_EQ(setup_card_unlink_answer_clip(card), std::nullopt);
    EXPECT_EQ(setup_card_write_answer(card, "yes", kTime), std::nullopt);
  }
}

TEST(WriteAnswer, FirstAnswerThenASecondUnderIt) {
  const std::string_view card =
      "---\nquestion: Q\nstatus: open\nnote: \"why\"\nanswer_clip: \"a\"\nanswer_pending: "
      "spoken\n---\nBody\n";
  auto first = setup_card_write_answer(card, " Yes ", kTime);
  const std::string frontmatter =
      "---\nquestion: Q\nstatus: answered\nanswered_via: recording\nanswered_at: 2026-01-02T03:04:05+00:00\n"
      "answered_by: user\n---\n\n";
  EXPECT_EQ(first, frontmatter + "Body\n\n## Answer\n\nYes\n");
  ASSERT_TRUE(first);
  EXPECT_EQ(setup_card_existing_answer(*first), "Yes");

  // Linking to an answered card adds `answer_clip` alone, and the second write takes it out again.
  // The frontmatter then equals the first result: "later" is not stored, as only a first answer
  // sets `answered_at`.
  auto relinked = setup_card_set_answer_clip(*first, "b");
  ASSERT_TRUE(relinked);
  auto second = setup_card_write_answer(*relinked, "More", "later");
  EXPECT_EQ(second, frontmatter + "Body\n\n## Answer\n\nYes\n\nMore\n");
}

// Dropping `note` must take its indented lines along; left behind, they would follow another key
// and read as part of its value.
TEST(WriteAnswer, NoteWithAContinuationGoesWhole) {
  auto out = setup_card_write_answer("---\nstatus: open\nnote: |\n  two\n  lines\n---\nB", "ok", kTime);
  EXPECT_EQ(out,
            "---\nstatus: answered\nanswered_via: recording\nanswered_at: 2026-01-02T03:04:05+00:00\n"
            "answered_by: user\n---\n\nB\n\n## Answer\n\nok\n");
}

TEST(WriteAnswer, RefusedCases) {
  struct Case {
    std::string_view name, card, answer;
  };
  // The capitals case is refused although setup_card_existing_answer finds such a heading: the
  // writer matches "## Answer" with its case.
  const Case cases[] = {
      {"blank answer", "---\nstatus: open\n---\nB", " \n\t\n "},
      {"answered without a heading", "---\nstatus: answered\n---\nB", "more"},
      {"heading in capitals", "---\nstatus: answered\n---\nB\n\n## ANSWER\n\nold\n", "more"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(setup_card_write_answer(c.card, c.answer, kTime), std::nullopt) << c.name;
}

TEST(WriteAnswer, QuotedAnsweredStatusCountsAsAnswered) {
  // The quotes around the status survive, since a later answer does not rewrite it, and
  // `answered_at` is not added either.
  const std::string_view card = "---\nstatus: \"answered\"\n---\nB\n\n## Answer\n\nold\n";
  EXPECT_EQ(setup_card_existing_answer(card), "old");
  EXPECT_EQ(setup_card_write_answer(card, "new", kTime),
            "---\nstatus: \"answered\"\nanswered_via: recording\n---\n\nB\n\n## Answer\n\nold\n\nnew\n");
}

TEST(ExistingAnswer, ReadsTheCardsOwnLines) {
  struct Case {
    std::string_view name, card;
    std::optional<std::string> want;
  };
  // The status must be an unindented line inside the fences, and its first occurrence counts; an
  // answer needs text below the last heading.
  const Case cases[] = {
      {"heading in capitals", "---\nstatus: answered\n---\nB\n## ANSWER\n\nold\n", "old"},
      {"last heading wins", "---\nstatus: answered\n---\n## Answer\none\n## answer\ntwo\n", "two"},
      {"first status decides", "---\nstatus: open\nstatus: answered\n---\n## Answer\nx\n", std::nullopt},
      {"status after the fence", "---\nq: 1\n---\nstatus: answered\n## Answer\nx\n", std::nullopt},
      {"indented status", "---\n  status: answered\n---\n## Answer\nx\n", std::nullopt},
      {"heading on the last line", "---\nstatus: answered\n---\n## Answer", std::nullopt},
      {"empty answer", "---\nstatus: answered\n---\n## Answer\n  \n", std::nullopt},
      {"no line feed", "status: answered", std::nullopt},
      {"CR LF card", "---\r\nstatus: answered\r\n---\r\n## Answer\r\n\r\nsaid\r\n", "said"},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_card_existing_answer(c.card), c.want) << c.name;
}

}  // namespace
}  // namespace tavrin::decisions
