/*
 * Feeds short cards, written as string literals, to the question card functions and compares the
 * fields or exact text that come back, with no file read. Cards go through the parser, then
 * through the answer and dismiss writers, and some rewritten texts are parsed again, which holds
 * reader and writers to one view of where the frontmatter begins and ends. The remaining tests
 * cover the lookups that take a word or a line: kinds, triage phrases, check lines and research
 * asks. No test changes shared state, so they can run in any order.
 */
#include "decisions/question_cards/question_cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

// The escapes in `question` reach the parser as backslash characters, not as real quotes or a line
// break, because the literal doubles them. Real line ends here are plain LF, which the CR LF
// variant in the first test relies on.
constexpr std::string_view kCard =
    "---\n"
    "entity_type: question\n"
    "slug: q-20260514-which-books\n"
    "question: \"Which \\\"books\\\"\\nfor this?\"\n"
    "status: open\n"
    "asked_by: dreamer:money\n"
    "asked_at: 2026-05-14T09:30:12+00:00\n"
    "review: \"Notes/drafts/a.md\"\n"
    "period: 2026-05\n"
    "kind: \n"
    "suggested_actions: \"Home => the home books | | Firm => the firm's books\"\n"
    "note: \n"
    "context: raw C:\\path\n"
    "---\n"
    "\n"
    "# Question\n\nWhich books for this?\n";

TEST(QuestionCards, ReadsTheKeysAsThePersonSeesThem) {
  auto card = parse_question_card(kCard);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->slug, "q-20260514-which-books");
  EXPECT_EQ(card->question, "Which \"books\"\nfor this?");
  EXPECT_EQ(card->status, "open");
  // An optional equals a plain string only when it holds one, so this also fails if `kind` comes
  // back absent.
  EXPECT_EQ(card->kind, "");            // present, empty
  EXPECT_EQ(card->note, std::nullopt);  // empty means none
  EXPECT_EQ(card->books, std::nullopt);
  EXPECT_EQ(card->period, "2026-05");
  EXPECT_EQ(card->review, "Notes/drafts/a.md");
  // The stored value splits at "|" into three pieces; the middle one is blank after trimming and
  // is dropped, leaving two buttons.
  EXPECT_EQ(card->suggested_actions,
            (std::vector<std::string>{"Home => the home books", "Firm => the firm's books"}));
  // A byte order mark is dropped by the reader; CR LF lines read the same.
  std::string crlf;
  // Turns real line breaks into CR LF. The `\n` inside the quoted question is a backslash and an
  // "n", so it stays as it is.
  for (char c : kCard) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse_question_card("\xEF\xBB\xBF" + crlf)->slug, card->slug);

  // Pairs a text with whether it counts as a card. The refused ones fail either at the slug line
  // or at a fence.
  const std::pair<std::string, bool> cards[] = {
      {"---\nslug:    \n---\n", false},         // blank slug
      {"---\nslug:x\n---\n", false},            // no space after the colon: absent
      {"---\n  slug: x\n---\n", false},         // indented: absent
      {"---\nslug: x\n", false},                // no closing line
      {"slug: x\n---\n", false},                // no opening line
      {"---\nslug: x\n---extra\nbody", false},  // a line that only begins with --- is no fence
      {"---\nslug: x\n---: x\n", false},
      {"----\nslug: x\n---\n", false},
      {"---\nslug: x\n--- \t\nbody", true},  // blanks after a fence are the line's own
      {"---\nslug: 'x y'\n---\n", true},     // single quotes are kept
  };
  for (const auto& [text, is_card] : cards) EXPECT_EQ(parse_question_card(text).has_value(), is_card) << text;
  // The quote marks are part of the slug: five characters, not three.
  EXPECT_EQ(parse_question_card("---\nslug: 'x y'\n---\n")->slug, "'x y'");
  // A value not enclosed in double quotes keeps its backslashes.
  EXPECT_EQ(parse_question_card("---\nslug: s\nquestion: a\\nb\n---\n")->question, "a\\nb");
}

TEST(QuestionCards, AnswerAndDismissal) {
  // The double spaces and the single CR LF after LF lines are deliberate: a writer that tidied the
  // body or unified its line ends would fail the comparison below.
  const std::string body = "\n# Question\n\n  Keep   this.\r\n";
  const std::string card = "---\nslug: s\n\nstatus: open\nanswer: \"old\"\n\n---\n" + body;
  // The outer blanks are trimmed, while the inner tab, CR and LF become escapes, which keeps the
  // answer on one frontmatter line. `status` and `answer` change where they stand; the two new
  // keys go right after the last key, before the blank line ahead of the closing fence.
  EXPECT_EQ(answer_question_card(card, "  Yes,\tthe firm\r\nbooks  ", "2026-05-14T09:31:00Z"),
            "---\nslug: s\n\nstatus: answered\nanswer: \"Yes,\\tthe firm\\r\\nbooks\"\nanswered_by: user\n"
            "answered_at: 2026-05-14T09:31:00Z\n\n---\n" +
                body);
  // No answer line yet: appended after status changed in place.
  EXPECT_EQ(answer_question_card("---\nstatus: open\nslug: s\n---\nB\n", "ok", "T"),
            "---\nstatus: answered\nslug: s\nanswer: \"ok\"\nanswered_by: user\nanswered_at: T\n---\nB\n");
  // A card the reader shows despite its byte order mark is answered and dismissed too; the
  // mark stays.
  const std::string bom = "\xEF\xBB\xBF---\nslug: s\n---\n";
  // This card has no `status` line, so `status` is appended as well, ahead of the answer keys.
  EXPECT_EQ(
      answer_question_card(bom, "x", "T"),
      "\xEF\xBB\xBF---\nslug: s\nstatus: answered\nanswer: \"x\"\nanswered_by: user\nanswered_at: T\n---\n");
  EXPECT_TRUE(dismiss_question_card(bom, std::nullopt, "T")
                  .starts_with("\xEF\xBB\xBF---\nslug: s\nstatus: dismissed\n"));
  // A refused rewrite gives back the input itself, not an empty string.
  EXPECT_EQ(answer_question_card("no card", "x", "T"), "no card");

  const std::string open = "---\nslug: s\nstatus: open\n---\n\n# Question\n\nWhy?\n";
  const std::string plain = dismiss_question_card(open, std::string_view("   "), "T");
  // A reason of blanks alone counts as no reason; comparing the whole texts shows it leaves no
  // trace anywhere.
  EXPECT_EQ(plain, dismiss_question_card(open, std::nullopt, "T"));
  EXPECT_THAT(plain, Not(HasSubstr("dismiss_reason")));
  EXPECT_THAT(plain, Not(HasSubstr("## Dismissed")));
  EXPECT_THAT(plain, HasSubstr("status: dismissed\ndismissed_by: user\ndismissed_at: T\n")) << plain;
  const std::string why = dismiss_question_card(open, std::string_view(" Not \"mine\" \n"), "T");
  // The reason is written twice in different forms: escaped and quoted as the last frontmatter
  // key, then trimmed but otherwise raw in the section at the end of the body.
  EXPECT_THAT(why, HasSubstr("dismiss_reason: \"Not \\\"mine\\\"\"\n---\n")) << why;
  EXPECT_TRUE(why.ends_with("Why?\n\n## Dismissed (T)\n\nNot \"mine\"\n")) << why;
  EXPECT_EQ(dismiss_question_card("no card", std::string_view("r"), "T"), "no card");
}

std::string dismissed_plain(const std::string& text) {
  return dismiss_question_card(text, std::nullopt, "T");
}

// The reader and the writers cut a card at the same fences, so any card the person sees can be
// answered and dismissed, and stays a card after it.
TEST(QuestionCards, EveryCardTheReaderShowsIsAnsweredAndDismissedAsACard) {
  // Three fence shapes: blanks after the closing fence, a blank after the opening fence with CR LF
  // lines, and a byte order mark with a closing fence that ends the text without a line break.
  const std::string cards[] = {
      "---\nslug: s\nquestion: \"Why?\"\nstatus: open\n---  \n\n# Question\n",
      "--- \r\nslug: s\r\nquestion: \"Why?\"\r\nstatus: open\r\n---\r\n\r\n# Question\r\n",
      "\xEF\xBB\xBF---\nslug: s\nquestion: \"Why?\"\nstatus: open\n---",
  };
  for (const std::string& text : cards) {
    const auto card = parse_question_card(text);
    // A failed ASSERT leaves the whole test, so later cards in the list are then not tried.
    ASSERT_TRUE(card) << text;
    EXPECT_EQ(card->status, "open") << text;
    EXPECT_EQ(question_card_value(text, "question"), "Why?") << text;

    const std::string answered = answer_question_card(text, "Because.", "T");
    const auto after_answer = parse_question_card(answered);
    ASSERT_TRUE(after_answer) << answered;
    EXPECT_EQ(after_answer->slug, "s") << answered;
    EXPECT_EQ(after_answer->status, "answered") << answered;
    EXPECT_EQ(after_answer->answer, "Because.") << answered;
    // Written back with its fence lines and body as they stood.
    const auto before = text::find_frontmatter(text, kQuestionCardFrontmatter);
    // `before` can be read without its own check, since a text that parsed as a card has
    // frontmatter by the same rules.
    const auto after = text::find_frontmatter(answered, kQuestionCardFrontmatter);
    ASSERT_TRUE(after) << answered;
    // The answer lengthens the frontmatter, so the closing fence moves; each text is therefore cut
    // at its own offset before the tails are compared.
    EXPECT_EQ(answered.substr(after->close), text.substr(before->close));
    EXPECT_EQ(answered.substr(0, after->frontmatter_begin), text.substr(0, before->frontmatter_begin));
    EXPECT_TRUE(text::find_frontmatter(dismissed_plain(text), kQuestionCardFrontmatter)) << text;

    const std::string dismissed = dismiss_question_card(text, std::string_view("Not mine"), "T");
    const auto after_dismissal = parse_question_card(dismissed);
    ASSERT_TRUE(after_dismissal) << dismissed;
    EXPECT_EQ(after_dismissal->status, "dismissed") << dismissed;
    EXPECT_EQ(after_dismissal->question, "Why?") << dismissed;
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Holds for the third card too, whose closing fence has no line break after it for the section
    // to follow.
    EXPECT_TRUE(dismissed.ends_with("## Dismissed (T)" + eol + eol + "Not mine" + eol)) << dismissed;
    EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), dismissed.starts_with("\xEF\xBB\xBF")) << dismissed;
  }
  EXPECT_EQ(question_card_value("no card", "question"), std::nullopt);
  // A key with nothing after its colon gives none here, not an empty string.
  EXPECT_EQ(question_card_value("---\nquestion:\n---\n", "question"), std::nullopt);
}

TEST(QuestionCards, KindsAndTriage) {
  EXPECT_EQ(parse_question_kind(std::string_view(" missing-doc ")), QuestionKind::missing_doc);
  // Matching is by case and by the hyphenated word, so the enumerator's own spelling `missing_doc`
  // is refused.
  for (const char* word : {"Login", "", "unknown", "missing_doc"})
    EXPECT_EQ(parse_question_kind(std::string_view(word)), std::nullopt) << word;
  EXPECT_EQ(parse_question_kind(std::nullopt), std::nullopt);

  using O = std::optional<std::string_view>;
  // Who asked wins over the kind: "Accountant " matches despite its capital and trailing space,
  // though the kind is payment. "accountants" is not a match, so there the kind decides.
  const std::tuple<O, O, std::optional<std::string>> cases[] = {
      {"payment", "Accountant ", "from your accountant"},
      {"favour", std::nullopt, std::nullopt},
      {"Login", std::nullopt, std::nullopt},
      {"login", "dreamer:money", "needs your PC"},
      {"photos", std::nullopt, "needs your PC"},
      {"allocation", std::nullopt, "a judgement call"},
      {"setup", std::nullopt, "a few details"},
      {"missing-doc", std::nullopt, "something to find"},
      {"payment", "accountants", "a bill to approve"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& [kind, who, phrase] : cases) EXPECT_EQ(question_triage_label(kind, who), phrase);
  EXPECT_EQ(question_triage_key("needs your PC"), "triage_needs_mac");
  EXPECT_EQ(question_triage_key("a bill to approve"), "triage_bill");
}

TEST(QuestionCards, CheckLines) {
  // The variation selector U+FE0F after a mark is removed with it. Where two marks open a line, as
  // in the warning sign followed by a tick, the first decides the result and neither stays in the
  // text.
  const std::pair<std::string_view, std::optional<CheckLine>> cases[] = {
      {"\u2714\uFE0F IBAN matches the last payment",
       CheckLine{CheckMark::passed, "IBAN matches the last payment"}},
      {"  \u26D4 Amount is 40% above last month ",
       CheckLine{CheckMark::failed, "Amount is 40% above last month"}},
      {"\u26A0\uFE0F\u2713 Due date passed", CheckLine{CheckMark::failed, "Due date passed"}},
      {"\u2717 unknown payee", CheckLine{CheckMark::failed, "unknown payee"}},
      {"Paid from the household account", CheckLine{CheckMark::plain, "Paid from the household account"}},
      {"   ", std::nullopt},
  };
  std::vector<CheckLine> lines;
  for (const auto& [line, want] : cases) {
    EXPECT_EQ(parse_check_line(line), want) << line;
    // The blank line yields nothing to keep, so five lines are collected: three failed, one
    // passed, one plain.
    if (want) lines.push_back(*want);
  }
  auto failed = check_lines_with_mark(lines, CheckMark::failed);
  // Must stop the test on a wrong size, as the next line reads index 2. That element also shows
  // the filter keeps the input order.
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[2].text, "unknown payee");
  EXPECT_EQ(check_lines_with_mark(lines, CheckMark::passed).size(), 1u);
  EXPECT_EQ(check_mark_name(CheckMark::plain), "plain");
}

TEST(QuestionCards, ResearchAsks) {
  const std::string tail =
      ". Follow the money-research skill: arithmetic about what they hold, never advice; write the answer to "
      "`research/` with its data and that data's date, and mark the ask done in `asks/`.";
  // The ISIN and account are passed, yet neither appears in the expected ask, which names no
  // holding.
  EXPECT_EQ(
      research_ask_text("overlap", std::nullopt, std::string_view("SE0000000001"), std::string_view("ISK")),
      "From What you own: they asked whether their funds hold the same companies, and how much of each fund "
      "that is" +
          tail);
  // With a holding, the ask adds its name between asterisks, then the ISIN in brackets, then the
  // account after "in".
  EXPECT_EQ(
      research_ask_text("cost", std::string_view("Global Index"), std::string_view("SE0000000001"),
                        std::string_view("ISK")),
      "From What you own: they asked what this holding cost them in money over the last year about *Global "
      "Index* (ISIN SE0000000001) in ISK" +
          tail);
  // An empty ISIN is treated like a missing one, so no empty brackets follow the name, and without
  // an account the "in" part goes too.
  EXPECT_EQ(
      research_ask_text("reset", std::string_view("Mortgage"), std::string_view(""), std::nullopt),
      "From What you own: they asked what happens to their payment at this loan's next reset, from its own "
      "terms and today's reference rate about *Mortgage*" +
          tail);
}

}  // namespace
}  // namespace tavrin::decisions
