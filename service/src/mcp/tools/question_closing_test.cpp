// `answer_question` and `dismiss_question` over a scratch vault with a registry index: the lines
// and body section they write, where the card is found (an index row, the questions folder,
// never outside the Registry), and the refusals and failures that leave the card as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "decisions/question_cards/question_cards.h"
#include "mcp/tool_support/question_cards_test_support.h"
#include "mcp/tools/questions.h"
#include "services/registry_index/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::mcp {
namespace {

using question_test_support::QuestionCardVault;
using question_test_support::tool_answer_text;
namespace fs = std::filesystem;

constexpr std::string_view kOpenCard =
    "---\nentity_type: question\nslug: rent\nquestion: \"Was the rent paid?\"\nstatus: open\nasked_by: "
    "claude\n"
    "asked_at: 2026-05-01T10:00:00+00:00\n---\n\n# Question\n\nWas the rent paid?\n";

class QuestionClosingTest : public QuestionCardVault {
 protected:
  void SetUp() override {
    QuestionCardVault::SetUp();
    server_.index_path = index_path_;
  }
  // Indexes `slug` as a question card at `file`.
  void index_card(const std::string& slug, const fs::path& file) {
    auto lock = index_.lock();
    auto st = lock.db().prepare(
        "INSERT INTO entities (file_path, entity_type, name, slug, asset_count) VALUES (?1, 'question', ?2, "
        "?2, 0)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_text(1, file.string()) && st->bind_text(2, slug));
    ASSERT_TRUE(st->run());
  }
  fs::path write_card(const std::string& slug, std::string_view text) {
    const fs::path file = questions() / (slug + ".md");
    tavrin::testing::write_file(file, text);
    return file;
  }
  std::string answer(const std::string& slug, const std::string& text,
                     std::optional<std::string> by = std::nullopt) {
    return tool_answer_text(run_answer_question(server_, {slug, text, std::move(by)}));
  }
  std::string dismiss(const std::string& slug, std::optional<std::string> reason) {
    return tool_answer_text(run_dismiss_question(server_, {slug, std::move(reason)}));
  }
  // The card with every RFC 3339 time of ours written as <T>.
  static std::string timeless(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
    return std::regex_replace(text, time, "<T>");
  }

  fs::path index_path_ = scratch_.path() / "cache" / "registry_index.sqlite";
  services::RegistryIndex index_ = services::testing::open_test_index(vault_, index_path_);
};

TEST_F(QuestionClosingTest, AnswerReplacesStatusAppendsTheNewLinesAndTheSectionAfterOneEmptyLine) {
  const fs::path card = write_card("rent", kOpenCard);
  EXPECT_EQ(answer("rent", "  Yes, \"on time\"\n\tboth months  "),
            "ok: Answered question rent.\n  file: " + card.string() + "\n  answered_by: user");
  EXPECT_EQ(timeless(tavrin::testing::read_file(card)),
            "---\nentity_type: question\nslug: rent\nquestion: \"Was the rent paid?\"\nstatus: answered\n"
            "asked_by: claude\nasked_at: <T>\nanswered_by: user\nanswered_at: <T>\n"
            "answer: \"Yes, \\\"on time\\\"\\n\\tboth months\"\n---\n\n# Question\n\nWas the rent paid?\n\n"
            "## Answer (<T>)\n\nYes, \"on time\"\n\tboth months\n");

  // A second answer replaces the lines and adds its own section.
  EXPECT_EQ(answer("rent", "No", "claude"),
            "ok: Answered question rent.\n  file: " + card.string() + "\n  answered_by: claude");
  const std::string twice = timeless(tavrin::testing::read_file(card));
  EXPECT_THAT(twice, HasSubstr("\nstatus: answered\n"));
  EXPECT_THAT(twice, HasSubstr("\nanswered_by: claude\nanswered_at: <T>\nanswer: \"No\"\n---\n")) << twice;
  EXPECT_TRUE(
      twice.ends_with("## Answer (<T>)\n\nYes, \"on time\"\n\tboth months\n\n## Answer (<T>)\n\nNo\n"))
      << twice;
  // From inside a round the agent answers as itself, whatever it says it is.
  const std::string read_in_round = tavrin::testing::read_file(card);
  {
    tavrin::testing::ScopedEnv round("TV_COMPLETION_SENTINEL", (scratch_.path() / "round.done").string());
    for (const std::optional<std::string>& claimed :
         {std::optional<std::string>("user"), std::optional<std::string>()})
      EXPECT_EQ(answer("rent", "No", claimed),
                "ok: Answered question rent.\n  file: " + card.string() + "\n  answered_by: agent");
  }
  EXPECT_THAT(tavrin::testing::read_file(card), HasSubstr("\nanswered_by: agent\n"));
  // Filed by the service: a round's sandbox holds the cards' folder read-only.
  const auto asked = card_service_.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target, "/questions/card");
  // Naming the card as the tool read it, so the service refuses it when the card changed since.
  EXPECT_EQ(nlohmann::json::parse(asked[0].body).value("read_digest", ""),
            services::question_card_digest(read_in_round));
}

TEST_F(QuestionClosingTest, TheSectionFollowsTheFenceDirectlyOnlyWhenTheCardHasNoBody) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"---\nslug: a\nstatus: open\n---\n",
       "---\nslug: a\nstatus: dismissed\n---\n## Dismissed (<T>)\n\nold\n"},
      {"---\nslug: a\nstatus: open\n---",
       "---\nslug: a\nstatus: dismissed\n---\n## Dismissed (<T>)\n\nold\n"},
      {"---\nslug: a\nstatus: open\n---\nBody\n\n\n\n",
       "---\nslug: a\nstatus: dismissed\n---\nBody\n\n## Dismissed (<T>)\n\nold\n"},
      {"---\nslug: a\nstatus: open\n---\nBody",
       "---\nslug: a\nstatus: dismissed\n---\nBody\n\n## Dismissed (<T>)\n\nold\n"},
  };
  for (const auto& [before, after] : cases) {
    const fs::path card = write_card("a", before);
    EXPECT_TRUE(dismiss("a", "old").starts_with("ok: Dismissed question a.\n  file: ")) << before;
    EXPECT_EQ(timeless(tavrin::testing::read_file(card)), after) << before;
  }
}

TEST_F(QuestionClosingTest, DismissWithoutAReasonChangesOnlyTheStatusAndAnEmptyReasonStillAddsASection) {
  const fs::path card = write_card("rent", kOpenCard);
  EXPECT_EQ(dismiss("rent", std::nullopt), "ok: Dismissed question rent.\n  file: " + card.string());
  // Only the status line changes; the empty line under the fence stays.
  std::string expected(kOpenCard);
  expected.replace(expected.find("status: open"), 12, "status: dismissed");
  EXPECT_EQ(tavrin::testing::read_file(card), expected);

  EXPECT_TRUE(dismiss("rent", "").starts_with("ok: "));
  EXPECT_EQ(tavrin::testing::read_file(card).substr(0, expected.size()), expected);
  EXPECT_EQ(timeless(tavrin::testing::read_file(card).substr(expected.size())), "\n## Dismissed (<T>)\n\n\n");
}

TEST_F(QuestionClosingTest, TheIndexRowWinsInsideTheRegistryAndTheFolderIsTheFallback) {
  // Indexed under another identity's folder: found there, although the questions folder has none.
  const fs::path elsewhere = registry_ / "other" / "questions" / "moved.md";
  tavrin::testing::write_file(elsewhere, kOpenCard);
  index_card("moved", elsewhere);
  EXPECT_EQ(answer("moved", "yes"),
            "ok: Answered question moved.\n  file: " + elsewhere.string() + "\n  answered_by: user");

  // An index row naming a note outside the Registry is not followed; the folder's card is.
  const fs::path note = vault_ / "Notes" / "diary.md";
  tavrin::testing::write_file(note, "---\nstatus: mine\n---\nDear diary\n");
  index_card("diary", note);
  EXPECT_EQ(answer("diary", "yes"), "error -32602: Question 'diary' not found");
  const fs::path card = write_card("diary", kOpenCard);
  EXPECT_TRUE(answer("diary", "yes").starts_with("ok: Answered question diary.\n  file: " + card.string()));
  EXPECT_EQ(tavrin::testing::read_file(note), "---\nstatus: mine\n---\nDear diary\n");

  // A slug is one file name in the questions folder, nothing more.
  tavrin::testing::write_file(vault_ / "x.md", "---\nstatus: mine\n---\n");
  for (const std::string slug : {"../../x", "../../../vault/x", "", ".", "..", "a/b", "new\nline"})
    EXPECT_EQ(dismiss(slug, "gone"), "error -32602: Question '" + slug + "' not found") << slug;
  EXPECT_EQ(tavrin::testing::read_file(vault_ / "x.md"), "---\nstatus: mine\n---\n");

  // A card that is a link to a note elsewhere is not rewritten through it, by file or by row.
  fs::create_symlink(note, questions() / "linked.md");
  fs::create_symlink(note, registry_ / "other" / "questions" / "row-linked.md");
  index_card("row-linked", registry_ / "other" / "questions" / "row-linked.md");
  for (const std::string slug : {"linked", "row-linked"})
    EXPECT_EQ(answer(slug, "yes"), "error -32602: Question '" + slug + "' not found") << slug;
  EXPECT_EQ(tavrin::testing::read_file(note), "---\nstatus: mine\n---\nDear diary\n");
}

TEST_F(QuestionClosingTest, RefusalsAndFailuresLeaveTheCardAsItWas) {
  const std::string payment =
      std::string(kOpenCard).replace(kOpenCard.find("asked_by"), 0, "kind: payment\n");
  write_card("rent", kOpenCard);
  write_card("bill", payment);
  write_card("bare", "No frontmatter here.\n");
  const std::string unclosed = "---\nslug: open-note\nstatus: open\nnote: \"see below\n---\n";
  write_card("open-note", unclosed);
  struct Case {
    std::string slug;
    std::string answer;
    std::optional<std::string> by;
    std::string reply;
  };
  const Case cases[] = {
      {"rent", " \t\n ", std::nullopt, "refused: answer text cannot be empty"},
      {"rent", "yes", "user\nstatus: answered",
       R"(refused: Refused: `answered_by` must be one line without control characters. Got: "user\nstatus: answered")"},
      {"rent", "yes", "me\x1b[2J",
       R"(refused: Refused: `answered_by` must be one line without control characters. Got: "me\u{1b}[2J")"},
      {"bill", "Pay it", std::nullopt,
       "refused: Refused: `bill` is a payment card. Consent to pay comes from the person, so they answer it "
       "in the app; leave it open for them."},
      {"bare", "yes", std::nullopt,
       "error -32603: question file " + (questions() / "bare.md").string() + " has no frontmatter"},
      {"open-note", "yes", std::nullopt,
       "refused: Refused: question file " + (questions() / "open-note.md").string() +
           " is left as it is: the line `note: \"see below` opens a quoted value that is never closed, so "
           "the "
           "card writers cannot rewrite it exactly"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.slug, c.answer, c.by), c.reply) << c.slug;
  {
    // A round with nobody watching still cannot approve a bill.
    tavrin::testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
    EXPECT_EQ(answer("bill", "Pay it"),
              "refused: Refused: `bill` is a payment card. Consent to pay comes from the person, so they "
              "answer it in the app; leave it open for them.");
    // Setting a card aside approves nothing.
    EXPECT_TRUE(dismiss("bill", std::nullopt).starts_with("ok: "));
  }
  EXPECT_EQ(tavrin::testing::read_file(questions() / "rent.md"), kOpenCard);
  EXPECT_EQ(tavrin::testing::read_file(questions() / "bare.md"), "No frontmatter here.\n");
  EXPECT_EQ(tavrin::testing::read_file(questions() / "open-note.md"), unclosed);
  EXPECT_THAT(tavrin::testing::read_file(questions() / "bill.md"), HasSubstr("\nstatus: dismissed\n"));
}

// The tools cut a card at the fences the app's reader cuts it at: a card the person sees open
// is answered and dismissed, stays a card, and a payment card stays refused.
TEST_F(QuestionClosingTest, CardsTheAppReadsAreAnsweredAndDismissedWhateverTheirFences) {
  const std::string closed_blank = std::string(kOpenCard).replace(kOpenCard.find("---\n\n#"), 3, "--- \t");
  const std::string opened_blank = "---  " + std::string(kOpenCard).substr(3);
  for (const std::string& text : {closed_blank, opened_blank}) {
    ASSERT_TRUE(decisions::parse_question_card(text)) << text;
    const fs::path card = write_card("rent", text);
    EXPECT_TRUE(answer("rent", "Yes").starts_with("ok: Answered question rent.")) << text;
    auto seen = decisions::parse_question_card(tavrin::testing::read_file(card));
    ASSERT_TRUE(seen) << tavrin::testing::read_file(card);
    EXPECT_EQ(seen->status, "answered");
    EXPECT_EQ(seen->answer, "Yes");

    write_card("rent", text);
    EXPECT_TRUE(dismiss("rent", "Not mine").starts_with("ok: Dismissed question rent.")) << text;
    seen = decisions::parse_question_card(tavrin::testing::read_file(card));
    ASSERT_TRUE(seen) << tavrin::testing::read_file(card);
    EXPECT_EQ(seen->status, "dismissed");
    EXPECT_EQ(seen->question, "Was the rent paid?");

    const std::string payment = std::string(text).replace(text.find("asked_by"), 0, "kind: payment\n");
    write_card("bill", payment);
    EXPECT_TRUE(answer("bill", "Pay it").starts_with("refused: Refused: `bill` is a payment card."))
        << payment;
    EXPECT_EQ(tavrin::testing::read_file(questions() / "bill.md"), payment);
  }
}

// A section added to a CR LF card takes its line end, as every line the tools write does.
TEST_F(QuestionClosingTest, ASectionTakesTheCardsLineEnd) {
  std::string crlf;
  for (char c : kOpenCard) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const fs::path card = write_card("rent", crlf);
  EXPECT_TRUE(dismiss("rent", "Not mine").starts_with("ok: "));
  const std::string text = tavrin::testing::read_file(card);
  EXPECT_TRUE(timeless(text).ends_with("\r\n\r\n## Dismissed (<T>)\r\n\r\nNot mine\r\n")) << text;
  EXPECT_EQ(std::ranges::count(text, '\n'), std::ranges::count(text, '\r')) << text;
}

TEST_F(QuestionClosingTest, WithoutAnIndexTheCardIsNotLookedForAndABlankAnswerIsRefusedFirst) {
  write_card("rent", kOpenCard);
  server_.index_path = scratch_.path() / "missing" / "index.sqlite";
  EXPECT_EQ(answer("rent", "   "), "refused: answer text cannot be empty");
  const std::string missing = answer("rent", "yes");
  EXPECT_TRUE(missing.starts_with("error -32603: SQLite index not found at ")) << missing;
  EXPECT_EQ(dismiss("rent", std::nullopt), missing);
  EXPECT_EQ(tavrin::testing::read_file(questions() / "rent.md"), kOpenCard);
}

TEST_F(QuestionClosingTest, ACardThatCannotBeReadIsAnInternalError) {
  ASSERT_TRUE(fs::create_directories(questions()));
  ASSERT_EQ(::mkfifo((questions() / "pipe.md").c_str(), 0600), 0);
  const std::string reply = dismiss("pipe", "x");
  EXPECT_TRUE(
      reply.starts_with("error -32603: Failed to read question " + (questions() / "pipe.md").string() + ": "))
      << reply;
}

}  // namespace
}  // namespace tavrin::mcp
