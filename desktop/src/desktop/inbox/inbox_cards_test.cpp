/*
 * Tests which cards the inbox lists as open, in what order, and how the set-up question is
 * skipped. The listing tests write card files into a temporary questions folder and compare the
 * slugs that come back; the skip tests run the app's command against a temporary vault and read
 * the card file afterwards. Tests that need the app's own data point XDG_DATA_HOME into the
 * scratch folder, so records and logs stay apart from the real ones.
 */
#include "desktop/inbox/inbox_cards.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Creates the folders above the card and replaces a file already there, which the tests use to
// rewrite a card in place.
void write_inbox_card(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds a minimal card; an empty `asked_at` leaves the line out altogether. The closing "---" is
// followed by a blank line, and the tests search for that to add lines at the end of the
// frontmatter.
std::string open_card_text(const std::string& slug, const std::string& status, const std::string& asked_at) {
  std::string text = "---\nslug: " + slug + "\nquestion: What about " + slug + "?\nstatus: " + status + "\n";
  if (!asked_at.empty()) text += "asked_at: " + asked_at + "\n";
  return text + "---\n\nBody.\n";
}

std::vector<std::string> slugs_of(const std::vector<decisions::QuestionCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.slug);
  return out;
}

TEST(InboxCards, ListsOpenCardsNewestFirstAndPassesOverTheRest) {
  TempDir scratch;
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  const fs::path q = scratch.path() / "questions";
  write_inbox_card(q / "march-1.md", open_card_text("march-1", "open", "2026-03-01T09:00:00Z"));
  write_inbox_card(q / "march-2.md", open_card_text("march-2", "open", "2026-03-02T09:00:00Z"));
  write_inbox_card(q / "undated.md", open_card_text("undated", "open", ""));
  // The status must be exactly "open", so the capital letter keeps this card out. Like most of the
  // cards to be passed over it is dated 9 March, later than the expected ones, so it would head
  // the list if let through.
  write_inbox_card(q / "capital.md", open_card_text("capital", "Open", "2026-03-09T09:00:00Z"));
  std::string answered = open_card_text("answered", "answered", "2026-03-09T09:00:00Z");
  // The opening "---" is followed by the slug, not a blank line, so the search finds the closing
  // one. Answered by "agent", the card makes no claim of the person's word and stays closed.
  answered.insert(answered.find("---\n\n"), "answer: Yes\nanswered_by: agent\n");
  write_inbox_card(q / "answered.md", answered);
  write_inbox_card(q / "upper.MD", open_card_text("upper", "open", "2026-03-09T09:00:00Z"));
  write_inbox_card(q / "plain.txt", open_card_text("plain", "open", "2026-03-09T09:00:00Z"));
  // The frontmatter is never closed, so this does not read as a card.
  write_inbox_card(q / "half.md", "---\nslug: half\nstatus: open\n");
  // Two MiB of body puts the file over the reader's limit of one MiB.
  write_inbox_card(q / "huge.md", open_card_text("huge", "open", "2026-03-09T09:00:00Z") +
                                      std::string(std::size_t{2} << 20, 'x'));
  fs::create_directories(q / "folder.md");
  // Opening a FIFO for plain reading waits for a writer, so a listing that did not pass it over
  // could hang here.
  ASSERT_EQ(::mkfifo((q / "pipe.md").c_str(), 0600), 0);
  write_inbox_card(scratch.path() / "outside.md", open_card_text("outside", "open", "2026-03-09T09:00:00Z"));
  fs::create_symlink(scratch.path() / "outside.md", q / "link.md");

  // 2 March comes before 1 March, and the card without a date comes last.
  EXPECT_EQ(slugs_of(list_open_question_cards(q)),
            (std::vector<std::string>{"march-2", "march-1", "undated"}));
  EXPECT_TRUE(list_open_question_cards(scratch.path() / "missing").empty());
}

// A card is answered or set aside by the person only with the app's record of their word; one
// that claims them without it (planted or rewritten by a round) still waits for them, shown open.
TEST(InboxCards, AClaimOfThePersonsWordWithoutTheAppsRecordStaysOpen) {
  TempDir scratch;
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  const fs::path q = scratch.path() / "questions";
  // Each case is a card's status and added lines, the word recorded for it if any, and whether it
  // should still wait. The recorded act and words must both match the card: "rewritten" differs in
  // its words, "answered-not-set-aside" in its act.
  const struct {
    const char* slug;
    const char* status;
    const char* lines;
    std::optional<std::pair<client::PersonAct, const char*>> recorded;
    bool waits;
    // What a round put in the card's question after the person's word was recorded.
    const char* question_after = nullptr;
  } cases[] = {
      {"planted", "answered", "answer: Pay it all\nanswered_by: user\n", std::nullopt, true},
      {"claiming-nobody", "answered", "answer: Pay it all\n", std::nullopt, false},
      {"given", "answered", "answer: The blue one\nanswered_by: user\n",
       std::pair{client::PersonAct::answered, "The blue one"}, false},
      {"rewritten", "answered", "answer: Pay it all\nanswered_by: user\n",
       std::pair{client::PersonAct::answered, "The blue one"}, true},
      {"by-agent", "answered", "answer: Pay it all\nanswered_by: agent\n", std::nullopt, false},
      {"set-aside-planted", "dismissed", "dismissed_by: user\n", std::nullopt, true},
      {"set-aside", "dismissed", "dismissed_by: user\ndismiss_reason: Sold the van.\n",
       std::pair{client::PersonAct::dismissed, "Sold the van."}, false},
      {"answered-not-set-aside", "dismissed", "dismissed_by: user\n",
       std::pair{client::PersonAct::answered, ""}, true},
      // The person's word covers the card as they saw it: a question rewritten since makes it wait.
      {"question-rewritten", "answered", "answer: The blue one\nanswered_by: user\n",
       std::pair{client::PersonAct::answered, "The blue one"}, true, "May I pay Acme 900 EUR today?"},
  };
  std::vector<std::string> waiting;
  for (const auto& c : cases) {
    std::string text = open_card_text(c.slug, c.status, "2026-03-09T09:00:00Z");
    text.insert(text.find("---\n\n"), c.lines);
    write_inbox_card(q / (std::string(c.slug) + ".md"), text);
    if (c.recorded) {
      // Recorded over the text as first written, before any change of the question below, so that
      // the record and the file disagree afterwards.
      ASSERT_TRUE(client::record_person_answer(q / (std::string(c.slug) + ".md"), c.recorded->first,
                                               c.recorded->second, answered_card_of(text)));
    }
    if (c.question_after) {
      const std::string asked = "question: What about " + std::string(c.slug) + "?";
      text.replace(text.find(asked), asked.size(), "question: " + std::string(c.question_after));
      write_inbox_card(q / (std::string(c.slug) + ".md"), text);
    }
    if (c.waits) waiting.emplace_back(c.slug);
  }
  const auto cards = list_open_question_cards(q);
  // The cards share one `asked_at`, so their order is the folder's, which is not fixed; both lists
  // are sorted before they are compared.
  auto listed = slugs_of(cards);
  std::sort(listed.begin(), listed.end());
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(listed, waiting);
  // Cards that wait despite a closed status must be handed out as open, without the answer nobody
  // recorded.
  for (const auto& card : cards) {
    EXPECT_EQ(card.status, "open") << card.slug;
    EXPECT_EQ(card.answer, std::nullopt) << card.slug;
  }
}

TEST(InboxCards, CardsAskedTogetherKeepTheFolderOrder) {
  TempDir scratch;
  const fs::path q = scratch.path() / "questions";
  for (const char* slug : {"a", "b", "c", "d", "e", "f"})
    write_inbox_card(q / (std::string(slug) + ".md"), open_card_text(slug, "open", "2026-03-01T09:00:00Z"));
  std::vector<std::string> listed;
  // The expected order is read from the folder itself, because directory order is unspecified and
  // need not be alphabetical. Equal dates must leave it unchanged.
  for (const auto& entry : fs::directory_iterator(q)) listed.push_back(entry.path().stem().string());
  EXPECT_EQ(slugs_of(list_open_question_cards(q)), listed);
}

TEST(InboxCards, CardsInOrderAndIoErrorText) {
  std::vector<decisions::QuestionCard> cards(3);
  cards[0].slug = "a";
  cards[1].slug = "b";
  cards[2].slug = "a";
  cards[2].question = "second a";
  // "x" has no card and gives nothing, while "a" is asked for twice and gives two copies.
  auto ordered = cards_in_order({"b", "x", "a", "a"}, cards);
  ASSERT_EQ(slugs_of(ordered), (std::vector<std::string>{"b", "a", "a"}));
  // An empty question shows that the first "a" was taken; the other one would read "second a".
  EXPECT_EQ(ordered[1].question, "");
  EXPECT_EQ(io_error_text("/v/card.md", std::nullopt), std::nullopt);
  EXPECT_EQ(io_error_text("/v/card.md", "Permission denied (os error 13)"),
            "/v/card.md: Permission denied (os error 13)");
}

// A vault with no card and no config file, where the set-up card is expected under "me". `scratch`
// must stay the first member, because the paths and environment values after it are built from it
// in order of declaration.
struct SkipVault {
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  fs::path card = vault / "Registry/me/questions/setup-business.md";
  SkipVault() { fs::create_directories(vault / ".quobel"); }
};

TEST(SkipSetupQuestion, DismissesOnlyAnOpenCard) {
  SkipVault v;
  write_inbox_card(
      v.card,
      "---\nslug: setup-business\nkind: setup\nstatus: open\nasked_at: 2026-03-01T09:00:00Z\n---\n\nWhat?\n");
  auto answer = testing::call_app_command("skip_setup_question");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(nlohmann::json::parse(answer.text)["setup_skipped"], true);
  const std::string dismissed = testing::read_all(v.card);
  EXPECT_THAT(dismissed, HasSubstr("\nstatus: dismissed\n")) << dismissed;
  EXPECT_THAT(dismissed, HasSubstr("\ndismissed_by: user\n")) << dismissed;
  // Only the first digits are checked, since the test does not set the time of the dismissal.
  EXPECT_THAT(dismissed, HasSubstr("\ndismissed_at: 20")) << dismissed;
  EXPECT_THAT(testing::read_all(app_log_path()), HasSubstr("[setup] skipped the first question"));

  const std::string answered =
      "---\nslug: setup-business\nkind: setup\nstatus: answered\nanswer: \"Books\"\n---\n";
  // Replaces the dismissed card with an answered one. The command must still succeed, report that
  // nothing was skipped and leave the file byte for byte as it was.
  write_inbox_card(v.card, answered);
  answer = testing::call_app_command("skip_setup_question");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(nlohmann::json::parse(answer.text)["setup_skipped"], false);
  EXPECT_EQ(testing::read_all(v.card), answered);
}

TEST(SkipSetupQuestion, ReportsACardItCannotRead) {
  SkipVault v;
  // No card has been written yet, so the read fails and the error must begin with the card's path.
  auto answer = testing::call_app_command("skip_setup_question");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with(v.card.string() + ": ")) << answer.text;

  // A card that is a link out of the vault is neither read nor rewritten.
  const fs::path outside = v.scratch.path() / "outside.md";
  // The card outside is open, so following the link would dismiss it; its unchanged text at the
  // end shows that nothing was written through.
  const std::string text = "---\nslug: setup-business\nstatus: open\n---\n";
  write_inbox_card(outside, text);
  // SkipVault creates only the .quobel folder, and the link cannot be made without its parent
  // folder.
  fs::create_directories(v.card.parent_path());
  fs::create_symlink(outside, v.card);
  answer = testing::call_app_command("skip_setup_question");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(testing::read_all(outside), text);
}

}  // namespace
}  // namespace tavrin::desktop
