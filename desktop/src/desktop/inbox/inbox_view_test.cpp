/*
 * Pins what the inbox screen is given to draw: the JSON built from an InboxFacts, the filter that
 * picks the cards, the log line, and the small text rules for summaries and effort. The rules are
 * called directly with values on either side of their limits. The view tests fill an InboxFacts
 * with cards from inbox_card and compare the result, in places as one dumped string, so an added,
 * lost or renamed key fails too. The facts carry all the input, including a callback for
 * allocation names, so the tests write no files.
 */
#include "desktop/inbox/inbox_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::desktop {
namespace {

using json = nlohmann::json;
using decisions::QuestionCard;

// Set in each test that builds a view, so the English wording compared there is asked for and not
// left to the default locale.
const decisions::UiLocale kInboxEnglish{"en", std::nullopt};

// An open card with only the fields a row needs. Tests set the rest themselves; without a second
// argument the card has no kind at all, which is not the same as an unknown one.
QuestionCard inbox_card(std::string slug, std::optional<std::string> kind = std::nullopt) {
  QuestionCard c;
  c.slug = std::move(slug);
  c.question = "Which account paid the rent?";
  c.status = "open";
  c.kind = std::move(kind);
  return c;
}

// `n` characters of four-letter words, so the text holds no sentence end of its own; it neither
// begins nor ends with a blank.
std::string filler(std::size_t n) {
  // Every fifth character is a blank unless it would be the last: filler(10) is four letters, a
  // blank, then five letters. The exact length matters, because the cases below add lengths up to
  // 96 or 97.
  std::string out;
  while (out.size() < n) out += out.size() % 5 == 4 && out.size() + 1 < n ? ' ' : 'w';
  return out;
}

TEST(InboxView, RowSummaries) {
  const std::string cut = filler(30) + "rent is due.";  // 42 characters, ends a sentence
  struct Case {
    std::string question;
    std::string summary;
  };
  // A text of up to 96 characters is kept whole. A longer one is cut at the first sentence end or
  // spaced dash from character 24 to 96, and kept whole when there is none. "Hi. " plus filler(20)
  // plus "?" shows the lower limit: the full stop at 3 is too early, the question mark at 25
  // counts. Punctuation stays in the summary, a dash does not.
  const Case cases[] = {
      // Short questions are their own summary, white space collapsed.
      {"  Which\taccount\n\npaid it?  ", "Which account paid it?"},
      {filler(60) + ". " + filler(34), filler(60) + ". " + filler(34)},  // 96 characters
      {cut + " " + filler(54), cut},                                     // 97: cut after "."
      {cut + " " + filler(150 - 43), cut},                               // 150 characters
      {filler(30) + " e.g. " + filler(20) + ". " + filler(60), filler(30) + " e.g. " + filler(20) + "."},
      {filler(30) + " U.S. trip" + filler(80),
       filler(30) + " U.S. trip" + filler(80)},                        // initials do not cut
      {filler(30) + " — " + filler(80), filler(30)},                   // spaced em dash
      {filler(30) + " – and - " + filler(80), filler(30)},             // en dash first
      {filler(30) + "—" + filler(80), filler(30) + "—" + filler(80)},  // an unspaced dash is no end
      {filler(30) + "! " + filler(80), filler(30) + "!"},
      {filler(30) + "; " + filler(80), filler(30) + ";"},
      {filler(30) + "?x " + filler(80), filler(30) + "?x " + filler(80)},    // no blank after "?"
      {"Hi. " + filler(20) + "? " + filler(80), "Hi. " + filler(20) + "?"},  // before 24 counts not
      {filler(10) + ". " + filler(100), filler(10) + ". " + filler(100)},
      {filler(100) + ". " + filler(10), filler(100) + ". " + filler(10)},  // past 96 counts not
      {filler(96) + "?", filler(96) + "?"},                                // the end, at 96
  };
  for (const Case& c : cases) EXPECT_EQ(row_summary(c.question), c.summary) << c.question;
  // Characters are counted as a person sees them: 90 accented letters of two code points each
  // and a short tail stay below 97.
  std::string accented;
  // Each pass adds one visible letter but three bytes of UTF-8. With the five characters of ".
  // abc" the text is 95 characters to a reader and 185 code points.
  for (int i = 0; i < 90; ++i) accented += "e\u0301";
  EXPECT_EQ(row_summary(accented + ". abc"), accented + ". abc");
}

TEST(InboxView, RemainingWorkAndLongestLabel) {
  struct Case {
    std::uint64_t seconds;
    std::size_t rows;
    std::optional<std::string> text;
  };
  // No text without rows or without seconds. Otherwise the seconds are rounded to the nearest
  // minute, halves up: 89 gives 1 and 90 gives 2. 3569 still rounds to 59, while 3570 would round
  // to 60 and so becomes "over an hour".
  const Case cases[] = {{0, 0, std::nullopt},      {30, 0, std::nullopt}, {0, 2, std::nullopt},
                        {29, 1, "under a minute"}, {30, 1, "1 min"},      {120, 3, "2 min"},
                        {89, 2, "1 min"},          {90, 2, "2 min"},      {3569, 9, "59 min"},
                        {3570, 9, "over an hour"}};
  for (const Case& c : cases) EXPECT_EQ(remaining_work_text(c.seconds, c.rows), c.text) << c.seconds;
  // A kind that is unknown or absent costs 0 seconds, as a favour does, so it adds nothing to the
  // remaining work.
  EXPECT_EQ(card_effort_seconds("missing-doc"), 120u);
  EXPECT_EQ(card_effort_seconds("login"), 60u);
  EXPECT_EQ(card_effort_seconds("favour"), 0u);
  EXPECT_EQ(card_effort_seconds("unknown"), 0u);
  EXPECT_EQ(card_effort_seconds(std::nullopt), 0u);
  EXPECT_EQ(longest_triage_label(), "from your accountant");
}

TEST(InboxView, AnEmptyInbox) {
  InboxFacts facts;
  facts.locale = kInboxEnglish;
  // An inbox without cards still carries all five keys, with null where there is nothing to say.
  // The keys come out in alphabetical order because nlohmann's default object is a sorted map,
  // which makes comparing the dump stable.
  EXPECT_EQ(
      build_inbox_view(facts).dump(),
      R"({"cards":[],"count":0,"demo_note":null,"longest_label":"from your accountant","remaining_work":null})");
  // The note depends on the household alone, so it appears even though there are no cards.
  facts.demo_household = true;
  EXPECT_EQ(
      build_inbox_view(facts)["demo_note"],
      "This is the made-up household, so nothing is sent. In your own, the round would take this next.");
}

TEST(InboxView, OneRowWithEveryKey) {
  InboxFacts facts;
  facts.locale = kInboxEnglish;
  // A login card is used because it sets the fields that depend on the kind: its own placeholder,
  // needs_machine, the caution tone and the label. Its 60 seconds give the "1 min" at the end of
  // the view.
  QuestionCard c = inbox_card("rent", "login");
  c.period = "2026-03";
  c.asked_at = "2026-03-02T09:00:00Z";
  c.asked_by = "agent";
  c.review = "Notes/review.md";
  // The part before "=>" is the button's label and the part after it the answer sent; "Later" has
  // no arrow and serves as both. The stray bracket is dropped, and the second "Done" is left out
  // because the first use of a label wins.
  c.suggested_actions = {"[Done => done", "Later", "Done => again]"};
  // No open_card_files are given here, so the row's file is null.
  facts.open_cards = {c};
  EXPECT_EQ(
      build_inbox_view(facts).dump(),
      R"({"cards":[{"allocation_choices":[],"answer_placeholder":"Or tell me what got in the way of signing in…",)"
      R"("asked_at":"2026-03-02T09:00:00Z","asked_by":"agent","file":null,"is_favour":false,"kind":"login",)"
      R"("needs_machine":true,"note":null,"payment_bank_confirms":null,"payment_checks":null,"period":"2026-03",)"
      R"("question":"Which account paid the rent?","review":"Notes/review.md",)"
      R"("row_summary":"Which account paid the rent?","send_label":"Send","slug":"rent",)"
      R"("suggested_actions":["Done","Later"],"suggested_answers":["done","Later"],"tone":"caution",)"
      R"("triage_label":"needs your PC"}],"count":1,"demo_note":null,"longest_label":"from your accountant",)"
      R"("remaining_work":"1 min"})");
}

TEST(InboxView, RowsByKind) {
  InboxFacts facts;
  facts.locale = kInboxEnglish;
  QuestionCard payment = inbox_card("bill", "payment");
  // Covers the clean-up of a note into checks: the carriage return, the trailing blanks and the
  // empty line vanish, and both ⛔ and ⚠ count as failed. Failed lines are expected first, then
  // passed, then plain, with the note's order kept among the two failed ones.
  payment.note =
      "✓ the amount matches the invoice\r\n⛔ the IBAN changed since last month\n\nplain line  \n⚠ due "
      "tomorrow";
  QuestionCard bare_payment = inbox_card("bill-2", "payment");
  QuestionCard allocation = inbox_card("split", "allocation");
  QuestionCard favour = inbox_card("favour", "favour");
  QuestionCard accountant = inbox_card("acct");
  // Blanks and capitals around the asker's name must not keep the accountant's label from the row.
  // The card has no kind, so the label can come only from asked_by.
  accountant.asked_by = " Accountant ";
  facts.open_cards = {payment, bare_payment, allocation, favour, accountant};
  // Each card names the file it was read from, which its pay control is drawn for.
  facts.open_card_files = {"a.md", "b.md", "c.md", "d.md", "e.md"};
  int listed = 0;
  // Counts its calls, so the test can tell how often the books are listed as well as what comes
  // back.
  facts.allocation_names = [&] {
    ++listed;
    return std::vector<std::string>{"Bakery", "Flat"};
  };
  json view = build_inbox_view(facts);
  EXPECT_EQ(listed, 1);
  ASSERT_EQ(view["count"], 5);
  const json& rows = view["cards"];
  EXPECT_EQ(rows[0]["file"], "a.md");
  EXPECT_EQ(rows[4]["file"], "e.md");
  EXPECT_EQ(
      rows[0]["payment_checks"].dump(),
      R"([{"mark":"failed","text":"the IBAN changed since last month"},{"mark":"failed","text":"due tomorrow"},)"
      R"({"mark":"passed","text":"the amount matches the invoice"},{"mark":"plain","text":"plain line"}])");
  EXPECT_TRUE(rows[0]["payment_bank_confirms"].is_string());
  EXPECT_EQ(rows[0]["triage_label"], "a bill to approve");
  EXPECT_TRUE(rows[1]["payment_checks"].is_null());
  EXPECT_TRUE(rows[1]["payment_bank_confirms"].is_string());
  // The names from the callback come first and the "Neither" choice is added after them. The outer
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(rows[2]["allocation_choices"], (json{"Bakery", "Flat", "Neither — that's personal"}));
  EXPECT_EQ(rows[2]["answer_placeholder"], "Answer — or hold to speak");
  EXPECT_EQ(rows[3]["tone"], "neutral");
  EXPECT_EQ(rows[3]["is_favour"], true);
  EXPECT_TRUE(rows[3]["triage_label"].is_null());
  EXPECT_EQ(rows[4]["triage_label"], "from your accountant");
  EXPECT_TRUE(rows[4]["kind"].is_null());
  EXPECT_EQ(view["remaining_work"], "2 min");  // 30 + 30 + 30 + 0 + 0 seconds

  // Without books an allocation card offers no choices; without one the books are not listed.
  facts.allocation_names = [&] {
    ++listed;
    return std::vector<std::string>{};
  };
  // With no names the "Neither" choice goes as well, so the list is empty and not a single lone
  // button.
  EXPECT_EQ(build_inbox_view(facts)["cards"][2]["allocation_choices"], json::array());
  facts.open_cards = {favour};
  // Reset because the view built just above called the callback again.
  listed = 0;
  view = build_inbox_view(facts);
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(view["remaining_work"].is_null());
}

TEST(InboxView, WhichCardsShow) {
  QuestionCard setup = inbox_card("setup-business", "setup");
  QuestionCard ours = inbox_card("ours");
  // The blanks are there to be trimmed: this card must still match the selected "bakery".
  ours.books = " bakery ";
  QuestionCard theirs = inbox_card("theirs");
  theirs.books = "flat";
  QuestionCard blank = inbox_card("blank");
  blank.books = "  ";
  QuestionCard none = inbox_card("none");
  InboxFacts facts;
  facts.open_cards = {setup, ours, theirs, blank, none};
  facts.selected_money_set = "bakery";
  // Reads facts by reference at each call, so the changes below take effect without building the
  // cards again.
  auto slugs = [&] {
    std::vector<std::string> out;
    for (const auto& c : shown_inbox_cards(facts)) out.push_back(c.slug);
    return out;
  };
  EXPECT_EQ(slugs(), (std::vector<std::string>{"ours", "theirs", "blank", "none"}));
  // Until now "theirs" was shown although "bakery" was selected. With two money sets the selection
  // starts to count and drops it, while cards with blank or no books stay. The setup card is left
  // out in all three lists.
  facts.money_set_count = 2;
  EXPECT_EQ(slugs(), (std::vector<std::string>{"ours", "blank", "none"}));
  // An empty selection matches no named books, so "ours" goes too.
  facts.selected_money_set = "";
  EXPECT_EQ(slugs(), (std::vector<std::string>{"blank", "none"}));
}

TEST(InboxView, LogLine) {
  // The name of the books is quoted and its own quote mark escaped, so the end of the value stays
  // clear in the log.
  EXPECT_EQ(inbox_log_line(2, 5, "bak\"ery", "2026-03", std::nullopt),
            R"(2 of 5 cards for books="bak\"ery" period=2026-03 closed=false)");
  // Only "sent" and "done" count as closed among the states tried here; "review" and no state at
  // all do not.
  EXPECT_EQ(inbox_log_line(0, 0, "", "2026", "sent"), R"(0 of 0 cards for books="" period=2026 closed=true)");
  EXPECT_EQ(inbox_log_line(0, 0, "", "2026", "done"), R"(0 of 0 cards for books="" period=2026 closed=true)");
  EXPECT_EQ(inbox_log_line(0, 0, "", "2026", "review"),
            R"(0 of 0 cards for books="" period=2026 closed=false)");
}

}  // namespace
}  // namespace tavrin::desktop
