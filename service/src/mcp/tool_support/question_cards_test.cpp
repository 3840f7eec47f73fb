// The question tools' shared pieces: the questions folder of the active identity (and the ids
// that must not be joined to the Registry path), the lines under `asked_at`, the kind and button
// checks, the review draft behind the path guard, the card readers over a fixture folder of odd
// entries, and the overlap scores at their thresholds.
#include "mcp/tool_support/question_cards.h"
#include "base/error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "client/person_stamp.h"
#include "decisions/question_cards/question_cards.h"
#include "mcp/suggested_action.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards_test_support.h"
#include "utils/files/beneath.h"

namespace tavrin::mcp {
namespace {

using question_test_support::QuestionCardVault;
namespace fs = std::filesystem;

using QuestionCardsTest = QuestionCardVault;

// "none", "value: <v>" or "refused: <text>".
std::string check_text(const CardValueCheck& check) {
  // The outer result is tested before the inner optional: a refusal has no optional to look into,
  // and dereferencing it would be undefined. Keeping "none" apart from "value: " also lets a test
  // tell an absent value from an empty one.
  if (!check) return "refused: " + check.error().to_string();
  return *check ? "value: " + **check : "none";
}

// SetUp creates the vault and the temporary folder but nothing below `Registry`, so the directory
// check shows that the call itself made `Registry/me/questions`, parents included.
TEST_F(QuestionCardsTest, QuestionsFolderOfThePlainActiveIdentityIsMade) {
  auto folder = tool_questions_folder(server_);
  // This has to be an ASSERT: `std::get` on the next line throws if the outcome holds the error
  // instead. The streamed text then shows the code and message that came back.
  ASSERT_TRUE(std::holds_alternative<fs::path>(folder)) << protocol_message(folder);
  EXPECT_EQ(std::get<fs::path>(folder), questions());
  EXPECT_TRUE(fs::is_directory(questions()));

  const std::string no_identity =
      "-32603 No active identity configured \u2014 cannot locate questions folder";
  // An absent id, an empty one, dot names, ids with a slash and ids with a control character (line
  // feed, 0x7f) all get the same answer as having no identity. The ids are kept as optionals so
  // that "no id" and "empty id" are tried separately.
  for (const std::optional<std::string>& id :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("."),
        std::optional<std::string>(".."), std::optional<std::string>("../../outside"),
        std::optional<std::string>("a/b"), std::optional<std::string>("me\n"),
        std::optional<std::string>("m\x7f")}) {
    // The helper drops the cached configuration before and after writing it, so the next call sees
    // this id and not the one from the previous round.
    set_identity(id);
    EXPECT_EQ(protocol_message(tool_questions_folder(server_)), no_identity) << id.value_or("(none)");
  }
  // Joined without a check, `../../outside` would climb from `vault/Registry` to the scratch
  // folder itself and create `outside` there. The message alone would not show that a folder had
  // been made before the refusal.
  EXPECT_FALSE(fs::exists(scratch_.path() / "outside"));

  // This id passes the id check, so the failure that follows comes from the file system: a regular
  // file stands where a parent folder is needed. Only the start of the message is compared, since
  // the rest is the system's own wording.
  set_identity("you");
  tavrin::testing::write_file(registry_ / "you", "a file where the identity's folder belongs");
  EXPECT_TRUE(protocol_message(tool_questions_folder(server_))
                  .starts_with("-32603 Failed to create questions dir " +
                               (registry_ / "you" / "questions").string() + ": "));

  // A separate server object points at a configuration file that does not exist. The read failure
  // is reported as such and is not folded into the "no active identity" message.
  McpToolServer unconfigured;
  unconfigured.config_path = scratch_.path() / "none.json";
  EXPECT_TRUE(
      protocol_message(tool_questions_folder(unconfigured)).starts_with("-32603 Failed to read config: "));
}

// Each insert goes directly under `asked_at`, above whatever was inserted earlier, so the finished
// lines stand in the reverse of the call order: `talk` is inserted first and ends up lowest,
// `studio` is inserted last and ends up on top.
TEST(QuestionCardLines, InsertsStandDirectlyUnderAskedAt) {
  const std::string card = "---\nslug: s\nasked_at: 2026-05-12T08:00:00+00:00\nurgency: medium\n---\n";
  std::string out = card_insert_talk(card, "yes");
  out = card_insert_about(out, "robin-sample");
  // The double quotes in this path show that the review value is written as a quoted string with
  // its inner quotes escaped, while the other inserted values are written bare.
  out = card_insert_review(out, "/v/Notes/dr\"aft\".md");
  out = card_insert_after_asked_at(out, "sector", "team");
  // A missing value inserts nothing: no `bet` line appears in the expected card, not even an empty
  // one.
  out = card_insert_after_asked_at(out, "bet", std::nullopt);
  out = card_insert_after_asked_at(out, "studio", "content");
  EXPECT_EQ(out,
            "---\nslug: s\nasked_at: 2026-05-12T08:00:00+00:00\nstudio: content\nsector: team\n"
            "review: \"/v/Notes/dr\\\"aft\\\".md\"\nabout: robin-sample\ntalk: yes\nurgency: medium\n---\n");

  // Each card gets the same insert, `key: v`. The first two must come back unchanged, because the
  // search needs a line feed directly before `asked_at`.
  struct Case {
    std::string card;
    std::string inserted;
  } cases[] = {
      {"---\nslug: s\n---\n", "---\nslug: s\n---\n"},    // no asked_at line
      {"asked_at: x\n", "asked_at: x\n"},                // only after a line feed
      {"---\nasked_at: x", "---\nasked_at: xkey: v\n"},  // the last line, unended
      {"---\nasked_at: a\nasked_at: b\n", "---\nasked_at: a\nkey: v\nasked_at: b\n"},  // the first one
  };
  for (const auto& c : cases) EXPECT_EQ(card_insert_after_asked_at(c.card, "key", "v"), c.inserted) << c.card;
}

TEST(QuestionCardChecks, KindIsOneOfEightTrimmedWords) {
  EXPECT_EQ(check_text(validate_question_kind(std::nullopt)), "none");
  // Blank text counts as no kind at all, so it gives "none" and not a refusal for an unknown word.
  EXPECT_EQ(check_text(validate_question_kind(" \t")), "none");
  EXPECT_EQ(check_text(validate_question_kind(" judgment ")), "value: judgment");
  EXPECT_EQ(check_text(validate_question_kind("missing-doc")), "value: missing-doc");
  // Near misses: the match is exact in case, hyphen, spelling and plural. The space put before
  // each word is missing from the expected message, which shows that the refusal quotes the
  // trimmed word.
  for (const char* word : {"Login", "missing_doc", "judgement", "photo"})
    EXPECT_EQ(check_text(validate_question_kind(std::string(" ") + word)),
              std::string("refused: unknown kind \"") + word +
                  "\" \u2014 expected one of login, judgment, setup, missing-doc, allocation, favour, "
                  "payment, photos");
}

// Buttons are rendered to one line, `label => answer` entries joined by ` | `. The refusals keep
// out text that would make that line ambiguous to split again.
TEST(QuestionCardChecks, SuggestedActionsValueAndEachRefusal) {
  using Actions = std::vector<SuggestedActionParam>;
  // Leaving out the second argument gives a button with no answer of its own, which is a different
  // input from a blank answer.
  auto a = [](std::string label, std::optional<std::string> answer = std::nullopt) {
    return SuggestedActionParam{std::move(label), std::move(answer)};
  };
  EXPECT_EQ(check_text(render_suggested_actions({})), "none");
  // Labels and answers are trimmed, and an answer that is blank or equal to its label is dropped:
  // `No`/`No` becomes just `No`. An answer may itself contain `=>`. Since a label may not, the
  // first `=>` in an entry is still the one that ends the label.
  const std::pair<Actions, std::string> written[] = {
      {{a(" Yes ", "yes"), a("No", "No"), a("Later", "  ")}, "Yes => yes | No | Later"},
      {{a("Go", " a => b ")}, "Go => a => b"},
      {{a("Show me", "show me the 31 candidates")}, "Show me => show me the 31 candidates"},
  };
  for (const auto& [actions, value] : written)
    EXPECT_EQ(check_text(render_suggested_actions(actions)), "value: " + value);

  // Duplicates are found on the trimmed label alone, so `Yes` and ` Yes` clash even though only
  // the second has an answer. `|` is refused in both label and answer, because it would split one
  // entry into two.
  const std::pair<Actions, std::string> refused[] = {
      {{a("a"), a("b"), a("c"), a("d")},
       "4 suggested actions \u2014 at most 3 are allowed. Past three they stop being shortcuts and become a "
       "form, and "
       "the answer field is right there."},
      {{a("Yes"), a("  ")}, "a suggested action needs a label"},
      {{a("Yes | no")},
       "suggested action label \"Yes | no\" contains \"|\", which separates the list on disk \u2014 choose "
       "wording "
       "without it"},
      {{a("Pay => now")},
       "suggested action label \"Pay => now\" contains \"=>\", which separates the list on disk \u2014 "
       "choose wording "
       "without it"},
      {{a("Yes"), a(" Yes", "sure")}, "suggested action \"Yes\" is listed twice"},
      {{a("Yes", "a|b")}, "suggested action answer \"a|b\" contains '|', which separates the list on disk"},
  };
  for (const auto& [actions, text] : refused)
    EXPECT_EQ(check_text(render_suggested_actions(actions)), "refused: " + text);
}

TEST_F(QuestionCardsTest, ReviewDraftMustBeAnExistingMarkdownFileTheGuardAllows) {
  tavrin::testing::write_file(vault_ / "Notes/drafts/post.md", "# Post\n");
  // The file exists under this upper-case name, so its refusal below can only come from the
  // extension, which is matched by case.
  tavrin::testing::write_file(vault_ / "Notes/drafts/post.MD", "# Post\n");
  // This file exists and ends in `.md`, so it gets past both the extension and the existence
  // checks, leaving the path guard as the only reason to refuse it.
  tavrin::testing::write_file(home_ / ".ssh/notes.md", "secret\n");
  // A folder with a Markdown name: it must be answered like a missing file, since only a file can
  // be a draft.
  fs::create_directories(vault_ / "Notes/drafts/folder.md");
  const ConfigOr<fs::path> vault = vault_;
  // A refused draft is still a `ReviewDraft`, with its flag set and the reason as text. `std::get`
  // would throw on a `ProtocolError`, so this lambda only suits the calls made with a usable
  // vault.
  auto draft = [&](std::string_view review) {
    auto outcome = resolve_review_draft(vault, review);
    const auto& d = std::get<ReviewDraft>(outcome);
    return (d.refused ? "refused: " : "path: ") + d.text;
  };
  const auto joined = [&](std::string_view rel) { return (vault_ / rel).string(); };
  EXPECT_EQ(draft("Notes/drafts/post.md"), "path: " + joined("Notes/drafts/post.md"));
  // The absolute spelling of a path inside the vault gives the same result as the relative one.
  EXPECT_EQ(draft(joined("Notes/drafts/post.md")), "path: " + joined("Notes/drafts/post.md"));
  // `post` and `.md` name no existing file, yet the answer is about the file type, so the
  // extension is judged before existence. By the rules of `std::filesystem`, a name that is only
  // `.md` has no extension.
  for (const char* review : {"Notes/drafts/post.MD", "Notes/drafts/post", "Notes/drafts/.md"})
    EXPECT_EQ(draft(review),
              std::string("refused: `review: ") + review +
                  "` is not a Markdown file: name the draft's .md file. The app draws it with review-md "
                  "(diagrams and the images beside it included), so do not render it yourself.");
  // The message gives the path as it was passed and, in brackets, the full path that was looked
  // up, so a caller can see where a relative path was taken to lead.
  for (const char* review : {"Notes/drafts/folder.md", "Notes/drafts/missing.md"})
    EXPECT_EQ(draft(review), std::string("refused: `review: ") + review + "` does not exist (" +
                                 joined(review) + "): write the draft first, then ask.");
  // The app would show the file to whoever looks: the person's closed folders stay closed.
  const std::string secret = (home_ / ".ssh/notes.md").string();
  EXPECT_EQ(draft(secret),
            "refused: Refused: `" + secret +
                "` is one of the person's private folders (Documents, Desktop, Downloads, iCloud "
                "Drive, Photos, Mail, Messages and the like). The app does not look there unless the "
                "person set it up as a source. Ask them to add it as a source if they want it read.");
  // The same file reached by climbing out of the vault: `vault/../home` is the scratch home. A
  // relative spelling must not get past the guard that stopped the absolute one.
  EXPECT_TRUE(draft("../home/.ssh/notes.md").starts_with("refused: Refused: `"));
  // Nor does a draft linked to the person's stamp key open it.
  const fs::path key = client::person_stamp_key_path();
  // The fixture's private folder scope places this key below the scratch folder, so the write does
  // not touch a real one.
  tavrin::testing::write_file(key, "0123456789abcdef");
  // The link's own name passes the Markdown check and lies inside the vault, so the guard has to
  // judge where it leads. The refusal names the link and does not reveal the path of the key.
  fs::create_symlink(key, vault_ / "Notes/drafts/stamp.md");
  EXPECT_EQ(draft("Notes/drafts/stamp.md"),
            "refused: Refused: `" + joined("Notes/drafts/stamp.md") +
                "` is in the app's private folder, and no tool reads or lists what is in it. Nothing was "
                "read; carry on without it.");

  // A vault that could not be determined comes back as a `ProtocolError` with its message
  // unchanged, not as a refused draft: the fault lies in the setup and not in the caller's
  // argument.
  auto failed =
      resolve_review_draft(internal_error("No data folder configured (tavrin_path is empty)"), "x.md");
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(failed));
  EXPECT_EQ(std::get<ProtocolError>(failed).message, "No data folder configured (tavrin_path is empty)");
}

// A fixture folder: cards of known ages and the entries a reader must pass over.
class RecentCardsTest : public QuestionCardVault {
 protected:
  // The age is set after the write, because writing the file would reset its modification time.
  // Readers sort by that time, so the age in minutes decides a card's place in the list.
  fs::path card(const std::string& name, const std::string& front, int age_minutes) {
    const fs::path p = questions() / name;
    tavrin::testing::write_file(p, "---\n" + front + "---\n\n# Question\n");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
    return p;
  }
};

// The cards are created out of order, and several entries to be skipped are newer than all the
// good ones, so both the sorting and the skipping show in the result. Ages of 1, 10, 20 and 30
// minutes give new, mid, bom, old.
TEST_F(RecentCardsTest, SummariesNewestFirstPassingOverWhatIsNotACard) {
  fs::create_directories(questions());
  card("old.md", "slug: old\nquestion: Old one?\nstatus: answered\nanswer: \"Yes\"\nperiod: 2026-05\n", 30);
  card("new.md", "question: New one?\n", 1);
  card("mid.md", "slug: \"mid-slug\"\nquestion: Mid?\nstatus: dismissed\n", 10);
  card("no-question.md", "slug: nq\n", 2);
  card("notes.txt", "slug: t\nquestion: Not md?\n", 0);
  card("upper.MD", "slug: u\nquestion: Upper?\n", 0);
  // The front matter has no closing fence, as in a file caught half written, so it is no card
  // although it holds a question.
  tavrin::testing::write_file(questions() / "truncated.md", "---\nslug: t\nquestion: Cut off?\n");
  // The byte order mark before the opening fence must not hide the fence. With no `slug` line, the
  // slug comes from the file name, `bom`.
  tavrin::testing::write_file(questions() / "bom.md", "\xEF\xBB\xBF---\nquestion: With a mark?\n---\n");
  fs::last_write_time(questions() / "bom.md", fs::file_time_type::clock::now() - std::chrono::minutes(20));
  // The front matter is complete and valid. Only the 5 MiB of body (5 << 20 = 5242880 bytes) sets
  // this file apart, so it is the size that rules it out.
  tavrin::testing::write_file(questions() / "huge.md",
                              "---\nquestion: Huge?\n---\n" + std::string(std::size_t{5} << 20, 'x'));
  // The byte 0xE9 followed by `?` is not valid UTF-8, so the text could not be passed on as JSON.
  // The card is left out, not repaired.
  tavrin::testing::write_file(questions() / "latin1.md", "---\nquestion: Caf\xE9?\n---\n");
  // Opening a FIFO for reading normally waits for a writer. A reader that opened this one would
  // hang the test, so the type has to be checked without a plain blocking open.
  ASSERT_EQ(::mkfifo((questions() / "fifo.md").c_str(), 0600), 0);
  tavrin::testing::write_file(scratch_.path() / "outside/secret.md",
                              "---\nquestion: Outside the vault?\n---\n");
  // The target is a well-formed card, so its absence from the list shows that links out of the
  // folder are not followed.
  fs::create_symlink(scratch_.path() / "outside/secret.md", questions() / "link.md");
  fs::create_directories(questions() / "folder.md");

  const auto cards = list_recent_question_cards(questions());
  // The fields are slug, question, status, period and answer. A card with no `status` line is
  // reported as open.
  const std::vector<QuestionCardSummary> expected = {
      {"new", "New one?", "open", std::nullopt, std::nullopt},
      {"mid-slug", "Mid?", "dismissed", std::nullopt, std::nullopt},
      {"bom", "With a mark?", "open", std::nullopt, std::nullopt},
      {"old", "Old one?", "answered", "2026-05", "Yes"},
  };
  EXPECT_EQ(cards, expected);
  // A folder that does not exist yet gives an empty list, not an error, as before the first
  // question is asked.
  EXPECT_TRUE(list_recent_question_cards(questions() / "missing").empty());
}

// An agent is told a card's text as the person sees it in the app: escapes decoded, and the
// card cut at the fences the app cuts it at.
TEST_F(RecentCardsTest, SummariesShowTheTextTheAppShows) {
  fs::create_directories(questions());
  // One card has escapes inside quoted values, one has blanks after its closing fence, and one has
  // a blank after its opening fence together with CRLF line ends.
  const std::string cards[] = {
      "---\nslug: books\nquestion: \"Which \\\"books\\\"\\nfor this?\"\nstatus: answered\n"
      "answer: \"The \\\"home\\\" ones\\tboth\"\nperiod: 2026-05\n---\n\n# Question\n",
      "---\nslug: closed-blank\nquestion: \"Closed?\"\nstatus: open\n---  \n",
      "--- \r\nslug: opened-blank\r\nquestion: Opened?\r\n---\r\n",
  };
  for (std::size_t i = 0; i < std::size(cards); ++i) {
    const fs::path file = questions() / fmt::format("card-{}.md", i);
    tavrin::testing::write_file(file, cards[i]);
    const auto summary = read_question_card_summary(file);
    // The parser in `decisions` serves as the reference, so the two readers cannot drift apart
    // unnoticed.
    const auto seen = decisions::parse_question_card(cards[i]);
    ASSERT_TRUE(summary) << cards[i];
    ASSERT_TRUE(seen) << cards[i];
    EXPECT_EQ(summary->slug, seen->slug);
    EXPECT_EQ(summary->question, seen->question);
    // The one intended difference: the parser leaves a missing status empty, while the summary
    // fills in "open". The third card has no status and exercises this.
    EXPECT_EQ(summary->status, seen->status.empty() ? "open" : seen->status);
    EXPECT_EQ(summary->answer, seen->answer);
  }
  // Spelled out as literals as well, because comparing the two readers would not notice if both
  // decoded an escape wrongly in the same way.
  EXPECT_EQ(read_question_card_summary(questions() / "card-0.md"),
            (QuestionCardSummary{"books", "Which \"books\"\nfor this?", "answered", "2026-05",
                                 "The \"home\" ones\tboth"}));
}

// Card number i is i minutes old, so the newest 200 are `c000` to `c199`, and `c200` to `c204`
// fall off the end. Checking both ends shows that the oldest are dropped and not just some five
// cards.
TEST_F(RecentCardsTest, OnlyTheTwoHundredNewestAreRead) {
  fs::create_directories(questions());
  for (int i = 0; i < 205; ++i) card(fmt::format("c{:03}.md", i), fmt::format("question: Card {}?\n", i), i);
  const auto cards = list_recent_question_cards(questions());
  ASSERT_EQ(cards.size(), 200u);
  EXPECT_EQ(cards.front().slug, "c000");
  EXPECT_EQ(cards.back().slug, "c199");
}

// In the numeric cases one question's words all occur in the other, so the score is the smaller
// count over the larger. 3/4 = 0.75 reaches duplicate, 3/5 = 0.6 reaches similar, 2/3 lies between
// them and 4/7, about 0.57, reaches neither.
TEST(QuestionOverlapTest, ScoresAtTheThresholdsWithinThePeriod) {
  using Kind = QuestionOverlap::Kind;
  auto card = [](std::string slug, std::string question, std::string status = "open",
                 std::optional<std::string> period = std::nullopt) {
    return QuestionCardSummary{
        std::move(slug), std::move(question), std::move(status), std::move(period), {}};
  };
  struct Case {
    std::string question;
    std::optional<std::string> period;
    std::vector<QuestionCardSummary> cards;
    Kind kind;
    std::string slug;
  } cases[] = {
      // Same words in another order, 4 of 4: an open card refuses, an answered one is similar.
      {"Was the rent paid?",
       "2026-05",
       {card("a", "Paid the rent, was it?", "open", "2026-05")},
       Kind::duplicate,
       "a"},
      {"Was the rent paid?",
       "2026-05",
       {card("a", "Was the rent paid?", "answered", "2026-05")},
       Kind::similar,
       "a"},
      // 3 of 4 words: exactly the duplicate score.
      {"a b c", std::nullopt, {card("x", "a b c d")}, Kind::duplicate, "x"},
      // 2 of 3: similar, not a duplicate, even when open.
      {"a b", std::nullopt, {card("x", "a b c")}, Kind::similar, "x"},
      // 3 of 5: exactly the similar score; 4 of 7 is below it.
      {"a b c", std::nullopt, {card("x", "a b c d e")}, Kind::similar, "x"},
      {"a b c d", std::nullopt, {card("x", "a b c d e f g")}, Kind::none, ""},
      // Another period, or a period against none, never counts.
      {"a b c", "2026-05", {card("x", "a b c", "open", "2026-06"), card("y", "a b c")}, Kind::none, ""},
      {"a b c", std::nullopt, {card("x", "a b c", "open", "2026-05")}, Kind::none, ""},
      // A tie keeps the newer card (earlier in the list); a higher score takes over.
      {"a b",
       std::nullopt,
       {card("new", "a b c", "answered"), card("old", "a b c", "answered")},
       Kind::similar,
       "new"},
      {"a b c",
       std::nullopt,
       {card("lo", "a b c d e", "answered"), card("hi", "a b c d")},
       Kind::duplicate,
       "hi"},
      {"a b c",
       std::nullopt,
       {card("lo", "a b c d e", "answered"), card("hi", "a b c d", "answered")},
       Kind::similar,
       "hi"},
      // Cards without words, and a question without words, compare with nothing.
      {"a b", std::nullopt, {card("x", "?!"), card("y", "a b", "answered")}, Kind::similar, "y"},
      {"??", std::nullopt, {card("x", "??")}, Kind::none, ""},
      // Words are Unicode and lower-cased: "Größe" is "größe".
      {"Größe ÜBER alles", std::nullopt, {card("x", "größe über alles")}, Kind::duplicate, "x"},
  };
  for (const auto& c : cases) {
    const auto overlap = find_question_overlap(c.question, c.period, c.cards);
    // The failure text reads the first card, so every case in the table needs at least one.
    EXPECT_EQ(overlap.kind, c.kind) << c.question << " / " << c.cards.front().question;
    // The slug is compared only when a match is expected; in the `none` cases the empty slug is
    // just a filler.
    if (c.kind != Kind::none) {
      EXPECT_EQ(overlap.card.slug, c.slug) << c.question;
    }
  }
}

TEST(QuestionCardAnswerPieces, BlankTextsAndTheAnsweredLine) {
  EXPECT_EQ(non_blank_string(std::nullopt), std::nullopt);
  EXPECT_EQ(non_blank_string("  "), std::nullopt);
  EXPECT_EQ(non_blank_string("\t\n"), std::nullopt);
  // Blankness is judged on the trimmed text, but the text itself is handed back with its spaces.
  EXPECT_EQ(non_blank_string(" yes "), std::optional<std::string>(" yes "));
  EXPECT_EQ(format_optional_card_line(std::nullopt), std::nullopt);
  // The answer is wrapped in quotes without escaping those inside it, as the line is meant for
  // reading and not for parsing. It brings its own leading line feed and indent, so it can be
  // appended directly to the text before it.
  EXPECT_EQ(format_optional_card_line("Yes, on \"Friday\""),
            std::optional<std::string>("\n   They answered: \"Yes, on \"Friday\"\""));
  // A written path means success and gives no error. Only a failure becomes a protocol error, with
  // the internal error code and a prefix before the cause.
  EXPECT_EQ(optional_error_text(fs::path("/q/x.md")), std::nullopt);
  const auto failed = optional_error_text(fail("Permission denied (os error 13)"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, kInternalError);
  EXPECT_EQ(failed->message, "Failed to write question: Permission denied (os error 13)");
}

}  // namespace
}  // namespace tavrin::mcp
