// The card as the service writes it is the card the person's app reads.
#include <gtest/gtest.h>

#include "decisions/question_cards/question_cards.h"
#include "utils/question_note.h"

namespace tavrin::services {
namespace {

// The card as the service writes it is the card the person's app reads: the desktop's reader
// finds the same slug, question, kind, note and one-press answers.
TEST(QuestionCardReading, TheAppsCardReaderReadsWhatTheServiceWrites) {
  utils::QuestionNote n;
  n.slug = "q-20260514-which-books";
  n.question = "Which \"books\"\nfor\tthis?";
  n.status = "open";
  n.asked_by = "dreamer:money";
  n.asked_at = "2026-05-14T09:30:12+00:00";
  n.period = "2026-05";
  n.books = "harbour-tools";
  n.kind = "allocation";
  n.suggested_actions = "Home => the home books | Firm => the firm's books";
  n.urgency = "medium";
  n.note = "Two receipts \\ one store";
  n.related_entities = {"ana"};
  auto card = decisions::parse_question_card(utils::render_question_note(n));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->slug, n.slug);
  EXPECT_EQ(card->question, n.question);
  EXPECT_EQ(card->status, "open");
  EXPECT_EQ(card->kind, "allocation");
  EXPECT_EQ(card->period, "2026-05");
  EXPECT_EQ(card->books, "harbour-tools");
  EXPECT_EQ(card->asked_by, "dreamer:money");
  EXPECT_EQ(card->note, n.note);
  EXPECT_EQ(card->suggested_actions,
            (std::vector<std::string>{"Home => the home books", "Firm => the firm's books"}));

  // Answered by the app: the service's reader still reads it, and the body is kept.
  const std::string answered =
      decisions::answer_question_card(utils::render_question_note(n), "Firm", "2026-05-14T10:00:00Z");
  EXPECT_EQ(decisions::parse_question_card(answered)->answer, "Firm");
  EXPECT_TRUE(answered.ends_with("# Question\n\n" + n.question + "\n"));
}

}  // namespace
}  // namespace tavrin::services
