// The fixture cards under decisions/testdata/question_cards are cards as agents and the service
// write them. Each reads as the person's app shows it, and answering or dismissing one rewrites
// it into the stored result byte for byte.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "decisions/question_cards/question_cards.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> stored_card(const std::string& name) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) return std::nullopt;
  std::ifstream in(fs::path(source) / "decisions/testdata/question_cards" / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct StoredCard {
  std::string file;
  std::string slug;
  std::string question;
  std::optional<std::string> kind;
  std::vector<std::string> actions;
  std::optional<std::string> triage;
};

TEST(QuestionCardFixtures, ReadAndRewrittenByteForByte) {
  if (!std::getenv("QUOBEL_SOURCE_DIR")) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const StoredCard cards[] = {
      {"login.md",
       "q-20261102-sign-in-to-the-bank",
       "Please sign in to the bank \"Harbour\" so I can fetch October",
       "login",
       {"Done => I signed in", "Later => Not now"},
       "needs your PC"},
      {"payment.md",
       "q-20261203-pay-the-water-bill",
       "Pay the water bill of 295.00 EUR?",
       "payment",
       {"Pay it => Yes, pay it", "Hold => Not yet"},
       "a bill to approve"},
      {"allocation.md",
       "q-20261110-which-books",
       "Which books does the \"Brico\" receipt\nbelong to?",
       "allocation",
       {"[Home => the home books", "Firm => the firm's books", "Home => again", "Neither]"},
       "a judgement call"},
      {"favour.md",
       "q-20261201-a-favour-if-you-have-a",
       "A favour, if you have a minute",
       "favour",
       {},
       std::nullopt},
      // Written by the set-up screen before cards had slugs: the file name stands in for none.
      {"setup-business.md", "", "", "setup", {}, "a few details"},
  };
  for (const auto& c : cards) {
    SCOPED_TRACE(c.file);
    const auto text = stored_card(c.file);
    ASSERT_TRUE(text) << "missing fixture";
    const auto card = parse_question_card(*text);
    if (c.slug.empty()) {
      EXPECT_FALSE(card);
    } else {
      ASSERT_TRUE(card);
      EXPECT_EQ(card->slug, c.slug);
      EXPECT_EQ(card->question, c.question);
      EXPECT_EQ(card->kind, c.kind);
      EXPECT_EQ(card->suggested_actions, c.actions);
      EXPECT_EQ(question_triage_label(card->kind, card->asked_by), c.triage);
    }
    const std::string stem = fs::path(c.file).stem().string();
    const auto answered = answer_question_card(*text, " Yes, pay it\n", "2026-12-18T10:30:00Z");
    const auto dismissed = dismiss_question_card(*text, "Not mine", "2026-12-18T10:31:00Z");
    EXPECT_EQ(answered, stored_card(stem + ".answered.md"));
    EXPECT_EQ(dismissed, stored_card(stem + ".dismissed.md"));
    // What the app wrote reads back as answered or dismissed, with the question unchanged.
    if (card) {
      const auto again = parse_question_card(answered);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->status, "answered");
      EXPECT_EQ(again->answer, "Yes, pay it");
      EXPECT_EQ(again->question, c.question);
      EXPECT_EQ(parse_question_card(dismissed)->status, "dismissed");
    }
  }
}

}  // namespace
}  // namespace tavrin::decisions
