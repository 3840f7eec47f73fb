// `ask_question` over a scratch vault: the card as written (lines in order, read back by
// PyYAML), each refusal with nothing written, the fields a broken call swallowed into `context`,
// the duplicate refusal and the similarity note, the "-N" names (also for calls at the same
// moment), the favour guard, and the set-up failures.
#include "mcp/tools/questions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <latch>
#include <regex>
#include <set>
#include <thread>

#include "base/log_capture.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards_test_support.h"
#include "services/favour_ask/favours_file.h"
#include "testing/pyyaml.h"
#include "utils/files/beneath.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using question_test_support::QuestionCardVault;
namespace fs = std::filesystem;

// Compares an ask's outcome as one string and reads the card back from disk, so a test checks both
// what the agent is told and what was written. The vault, `server_` and the identity come from the
// base fixture; the calls run on the calling thread, which lets the concurrent test below use the
// same helpers.
class AskQuestionTest : public QuestionCardVault {
 protected:
  static AskQuestionParams asking(std::string question) {
    AskQuestionParams p;
    p.question = std::move(question);
    return p;
  }
  ToolOutcome ask(const AskQuestionParams& p) { return run_ask_question(server_, p); }

  // "ok: <text>", "refused: <text>" or "error <code>: <message>".
  static std::string answer(const ToolOutcome& outcome) {
    return question_test_support::tool_answer_text(outcome);
  }
  std::vector<std::string> card_names() const {
    std::vector<std::string> names;
    // With an error code, a questions folder that does not exist gives an empty list instead of an
    // exception. The refusal checks lean on this, since the folder may not be there.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(questions(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The slug of the answer "Created question <slug>.\n..."
  static std::string created_slug(const std::string& text) {
    // The prefix is 21 characters, skipped by length and not checked, so the text has to be a
    // success answer. `ok: Created question q-x.\n  file: ...` gives `q-x`.
    const auto start = std::string("ok: Created question ").size();
    return text.substr(start, text.find(".\n") - start);
  }
  std::string card_text(const std::string& slug) const {
    return tavrin::testing::read_file(questions() / (slug + ".md"));
  }
  // The frontmatter keys in the order written.
  std::vector<std::string> keys(const std::string& slug) const {
    std::vector<std::string> out;
    const std::string text = card_text(slug);
    // Skips the opening `---` and its newline, so the loop starts on the first key.
    std::size_t at = 4;
    while (at < text.size() && !text.substr(at).starts_with("---")) {
      const auto end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      // List items such as `  - hallo-mobilfunk` belong to the key above and are left out;
      // `period: 2026-05` is cut at its first colon to `period`. A context with line breaks does
      // not disturb this, because the card keeps it escaped on one line.
      if (!line.starts_with("  - ")) out.push_back(line.substr(0, line.find(':')));
      at = end + 1;
    }
    return out;
  }
};

TEST_F(AskQuestionTest, WritesTheCardLineByLineAndAnswersWithItsSlug) {
  // The studio and review checks look into the vault, so the charter that makes `content` a studio
  // and the draft named by `review` have to exist before the ask.
  tavrin::testing::write_file(vault_ / "Notes/brimlo/studios/content/CHARTER.md", "# Content\n");
  tavrin::testing::write_file(vault_ / "Notes/drafts/post.md", "# Post\n");
  // Untidy values go in and tidy ones are expected on the card: outer blanks go, `HIGH` becomes
  // `high`, `TRUE` becomes `yes`, and `launch.md.md` loses both endings.
  auto p = asking("  Was the \u20ac29.99 charge business?\t");
  p.asked_by = "dreamer:money-round";
  p.urgency = "HIGH";
  p.context = "Card ending 4242 \"Hallo\"\nline two";
  p.note = "One line for the person.";
  p.related_entities = {"hallo-mobilfunk"};
  p.related_assets = {"Media/receipt.jpg", "Media/statement.pdf"};
  p.period = "2026-05";
  p.books = "lindqvist-design";
  p.kind = " payment ";
  p.about = " hallo-mobilfunk ";
  p.talk = "TRUE";
  p.sector = "paid";
  p.bet = " launch.md.md ";
  p.studio = "content";
  p.review = "Notes/drafts/post.md";
  p.suggested_actions = {{"Business", std::nullopt}, {"Private", "private, not the company"}};

  const std::string text = answer(ask(p));
  const std::string slug = created_slug(text);
  // The slug is `q-`, eight digits starting with 20, and words of the question in lower case. The
  // euro sign falls away and the point in 29.99 splits the number into `29-99`.
  EXPECT_TRUE(std::regex_match(slug, std::regex("q-20[0-9]{6}-was-the-29-99-charge-business"))) << slug;
  EXPECT_EQ(
      text,
      fmt::format("ok: Created question {}.\n  file: {}\n  urgency: high\n  asked_by: dreamer:money-round",
                  slug, (questions() / (slug + ".md")).string()));
  EXPECT_EQ(keys(slug),
            (std::vector<std::string>{"entity_type",   "slug",     "question", "status",
                                      "asked_by",      "asked_at", "studio",   "bet",
                                      "sector",        "review",   "about",    "talk",
                                      "period",        "books",    "kind",     "suggested_actions",
                                      "urgency",       "context",  "note",     "related_entities",
                                      "related_assets"}));
  const std::string card = card_text(slug);
  EXPECT_THAT(card, HasSubstr("\nquestion: \"Was the \u20ac29.99 charge business?\"\nstatus: open\n"));
  EXPECT_THAT(card, HasSubstr("\nstudio: content\nbet: launch\nsector: paid\nreview: \"" +
                              (vault_ / "Notes/drafts/post.md").string() +
                              "\"\nabout: hallo-mobilfunk\ntalk: yes\n"));
  // An action without an answer is written as its label alone, one with an answer as `label =>
  // answer`, with ` | ` between actions. Quotes and the line break in the context are escaped
  // here, while the body below holds them as they were given.
  EXPECT_THAT(
      card,
      HasSubstr("\nkind: payment\nsuggested_actions: \"Business | Private => private, not the company\"\n"
                "urgency: high\ncontext: \"Card ending 4242 \\\"Hallo\\\"\\nline two\"\n"));
  EXPECT_TRUE(
      card.ends_with("---\n\n# Question\n\nWas the \u20ac29.99 charge business?\n\n## Context\n\n"
                     "Card ending 4242 \"Hallo\"\nline two\n"))
      << card;

  // A real YAML parser reads the same file, which shows that the escapes decode to the original
  // text and not just that the expected characters are there.
  const auto yaml = tavrin::testing::pyyaml_frontmatter(questions() / (slug + ".md"));
  ASSERT_FALSE(yaml.is_discarded()) << card;
  EXPECT_EQ(yaml["question"], "Was the \u20ac29.99 charge business?");
  EXPECT_EQ(yaml["context"], "Card ending 4242 \"Hallo\"\nline two");
  EXPECT_EQ(yaml["period"], "2026-05");
  EXPECT_EQ(yaml["talk"], true);  // a YAML 1.1 reader's boolean; the card's readers take the word
  EXPECT_EQ(yaml["related_assets"], nlohmann::json::array({"Media/receipt.jpg", "Media/statement.pdf"}));
  EXPECT_TRUE(
      std::regex_match(yaml["asked_at"].get<std::string>(),
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << yaml["asked_at"];
}

TEST_F(AskQuestionTest, TheFewestLinesAndTheDefaults) {
  auto p = asking("Which folder does the scanner save to?");
  // A blank `about` and an empty `kind` count as not given and get no line, whereas an empty
  // `asked_by` is written as an empty value. Leaving `asked_by` untouched is a different case and
  // gives `claude`, as the last check shows.
  p.about = "   ";
  p.kind = "";
  p.asked_by = "";
  const std::string slug = created_slug(answer(ask(p)));
  EXPECT_EQ(keys(slug), (std::vector<std::string>{"entity_type", "slug", "question", "status", "asked_by",
                                                  "asked_at", "urgency"}));
  EXPECT_THAT(card_text(slug), HasSubstr("\nasked_by: \nasked_at: "));
  EXPECT_THAT(card_text(slug),
              HasSubstr("\nurgency: medium\n---\n\n# Question\n\nWhich folder does the scanner save to?\n"));
  EXPECT_TRUE(
      answer(ask(asking("Who asks by default here?"))).ends_with("\n  urgency: medium\n  asked_by: claude"));
}

TEST_F(AskQuestionTest, EachRefusalWritesNothing) {
  const std::string a100 = std::string(98, 'a') + "\u00e4?";  // 100 characters, 101 bytes
  ASSERT_TRUE(answer(ask(asking(a100))).starts_with("ok: "));
  // The limit counts characters, not bytes, so the question above was accepted. Its card is
  // removed so that the empty-folder check in the loop starts from nothing.
  fs::remove_all(questions());

  // One broken field per case on an otherwise good question. A text starting with `*` is matched
  // as a part of the answer; without it, the text has to equal all that follows `refused: `.
  struct Case {
    std::function<void(AskQuestionParams&)> set;
    std::string text;
  } cases[] = {
      {[](auto& p) { p.question = " \n\t "; }, "question text cannot be empty"},
      {[](auto& p) { p.question = "Rent?\nIt was late"; },
       "the question runs to more than one line. Frontmatter is one line per key and three readers scan "
       "lines rather "
       "than parsing YAML, so a second line silently becomes a key of its own. Keep `question` to one short "
       "line and "
       "move the rest into `context`, which is a whole paragraph, renders under the question on the card, "
       "and is "
       "where the amounts and the reasoning belong. Got: \"Rent?\\nIt was late\""},
      {[](auto& p) { p.question = "Rent?\rlate"; }, "*Got: \"Rent?\\rlate\""},
      {[&](auto& p) { p.question = std::string(99, 'a') + "\u00e4?"; },
       "the question is 101 characters; at most 100 are allowed. The Mac draws the questions past the open "
       "one as "
       "ONE-LINE rows, so a paragraph arrives as a fragment ending mid-amount. **Nothing is lost by "
       "shortening it**: "
       "put the detail \u2014 the amounts, the vendor, the reasoning \u2014 in `context`, which is a whole "
       "paragraph "
       "and renders under the question on the card. The question is the ask; the context is the evidence for "
       "it. "
       "Got: \"" +
           std::string(99, 'a') + "\u00e4?\""},
      {[](auto& p) { p.about = " Robin "; },
       "`about: Robin` is not a slug: use the party or asset file's name without `.md`, lowercase letters, "
       "digits and "
       "hyphens (`robin-sample`)."},
      {[](auto& p) { p.talk = " Maybe "; },
       "`talk: maybe` is not `yes` or `no`: `yes` when the move means a live conversation (a call, a video "
       "call, a "
       "meeting, a demo, a visit, an event, or a message asking for one), `no` for everything written (a "
       "mail, a "
       "reply, a chat, a comment, a post)."},
      {[](auto& p) { p.sector = "Organic"; },
       "`sector: Organic` is not a sector: use one of organic, audience, team, referrals, partner_sales, "
       "paid."},
      {[](auto& p) { p.bet = "Launch.md"; },
       "`bet: Launch` is not a slug: use the bet's file name in the map's bets/ without `.md`."},
      {[](auto& p) { p.studio = "content"; },
       "`studio: content` is not a studio in this vault (Notes/brimlo/studios/<name>/CHARTER.md)."},
      {[](auto& p) { p.studio = "../content"; }, "*is not a studio in this vault"},
      {[](auto& p) { p.review = "Notes/none.md"; }, "*` does not exist ("},
      {[](auto& p) { p.kind = "Login"; },
       "unknown kind \"Login\" \u2014 expected one of login, judgment, setup, missing-doc, allocation, "
       "favour, "
       "payment, photos"},
      {[](auto& p) {
         p.suggested_actions = {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
       },
       "*4 suggested actions"},
      {[](auto& p) {
         // `|` separates the actions on the card's `suggested_actions` line, so the label `Yes |
         // no` would read back as two actions.
         p.suggested_actions = {{"Yes | no", {}}};
       },
       "*contains \"|\", which separates"},
  };
  for (const auto& c : cases) {
    auto p = asking("Was the rent paid?");
    c.set(p);
    const std::string got = answer(ask(p));
    if (c.text.starts_with('*'))
      EXPECT_THAT(got, HasSubstr(c.text.substr(1))) << got;
    else
      EXPECT_EQ(got, "refused: " + c.text);
    EXPECT_TRUE(card_names().empty()) << c.text;
  }
}

TEST_F(AskQuestionTest, FieldsSwallowedIntoTheContextAreSplitOut) {
  log::LogCapture log;
  auto p = asking("Was the rent paid?");
  p.context =
      "The bank export shows two debits.</parameter>\n"
      "<parameter name=\"period\">2026-05</parameter>\n"
      "<parameter name=\"kind\">judgment</parameter>\n"
      "<parameter name=\"note\">Asked for the May close.</parameter>\n"
      "<parameter name=\"suggested_actions\">[{\"label\": \"Yes\"}, {\"label\": \"No\", \"answer\": \"not "
      "yet\"}]"
      "</parameter>\n"
      "<parameter name=\"urgency\">high</parameter>";
  p.kind = "allocation";  // the call's own value wins over a swallowed one
  const std::string slug = created_slug(answer(ask(p)));
  const std::string card = card_text(slug);
  // The period, note and actions land on lines of their own and the context shrinks to its first
  // sentence. Urgency stays `medium`, because the swallowed `high` is not taken over.
  EXPECT_THAT(card,
              HasSubstr("\nperiod: 2026-05\nkind: allocation\nsuggested_actions: \"Yes | No => not yet\"\n"
                        "urgency: medium\ncontext: \"The bank export shows two debits.\"\n"
                        "note: \"Asked for the May close.\"\n"))
      << card;
  EXPECT_TRUE(
      log.contains("WARN tavrin::mcp::tools::questions: ask_question: the call carried context, note, "
                   "suggested_actions inside `context` \u2014 split them out (the model closed a parameter "
                   "with the wrong tag)"));
  EXPECT_TRUE(log.contains("ask_question: swallowed parameter `urgency` has no home here and was dropped"));
  // The period was put on the card, so unlike `urgency` it must not be logged as dropped.
  EXPECT_FALSE(log.contains("swallowed parameter `period`"));

  auto broken = asking("Which set of books was the laptop for?");
  // There is no closing tag, and `Yes | No` is the form the card uses, not the JSON array expected
  // here. The question is still asked, without buttons.
  broken.context = "Laptop.<parameter name=\"suggested_actions\">Yes | No";
  const std::string plain = created_slug(answer(ask(broken)));
  EXPECT_THAT(card_text(plain), Not(HasSubstr("suggested_actions:")));
  EXPECT_TRUE(
      log.contains("ask_question: swallowed suggested_actions were not a JSON array of {label, answer} "
                   "\u2014 leaving the buttons off rather than guessing"));
}

TEST_F(AskQuestionTest, AnOpenCardRefusesItsRepeatAndAnAnsweredOneIsNamed) {
  auto first = asking("Was the June rent paid twice?");
  first.period = "2026-06";
  const std::string slug = created_slug(answer(ask(first)));

  // The same six words in another order and the same period: the comparison does not depend on
  // word order.
  auto again = asking("Twice was the June rent paid?");
  again.period = "2026-06";
  EXPECT_EQ(answer(ask(again)), "refused: Not asked \u2014 `" + slug +
                                    "` is already OPEN and asks the same thing:\n  \"Was the June rent paid "
                                    "twice?\"\n\nThey are looking at "
                                    "that card now; a second one is noise. Read it, and if this is genuinely "
                                    "a different question, ask it "
                                    "in words that say how it differs.");
  EXPECT_EQ(card_names().size(), 1u);

  // The same words about another month are a different question. The open July card this leaves
  // behind does not block the last ask below, which is about June again.
  auto other_period = again;
  other_period.period = "2026-07";
  EXPECT_THAT(answer(ask(other_period)), Not(HasSubstr("Similar to")));

  std::string card = card_text(slug);
  // `status: open` is 12 characters. Replacing it with an answered status and an `answer` line
  // closes the first card without going through the answer tool; the escaped quotes in it are what
  // the note has to decode.
  card.replace(card.find("status: open"), 12, "status: answered\nanswer: \"Yes, \\\"both\\\" times\"");
  tavrin::testing::write_file(questions() / (slug + ".md"), card);
  // The answer is quoted back as the person wrote it, escapes decoded.
  const std::string text = answer(ask(again));
  ASSERT_TRUE(text.starts_with("ok: ")) << text;
  EXPECT_TRUE(text.ends_with(
      "\n\n\u26A0\uFE0F Similar to `" + slug +
      "` (answered): \"Was the June rent paid twice?\"\n   They answered: \"Yes, \"both\" times\"\n"
      "If that settles it, dismiss the card you just wrote."))
      << text;
}

TEST_F(AskQuestionTest, ATakenNameMovesOnToTheNextSuffix) {
  fs::create_directories(questions());
  const std::string first = created_slug(answer(ask(asking("Was ist das?"))));
  ASSERT_TRUE(first.ends_with("-was-ist-das")) << first;
  // Not cards, so nothing overlaps: only the names are taken.
  fs::remove(questions() / (first + ".md"));
  tavrin::testing::write_file(questions() / (first + ".md"), "taken\n");
  tavrin::testing::write_file(questions() / (first + "-2.md"), "taken\n");
  const std::string third = created_slug(answer(ask(asking("Was ist das?"))));
  // The plain name and `-2` are both taken, so the next free one is `-3`. The slug line inside the
  // card has to follow the file name.
  EXPECT_EQ(third, first + "-3");
  EXPECT_THAT(card_text(third), HasSubstr("\nslug: " + third + "\n"));
  EXPECT_EQ(tavrin::testing::read_file(questions() / (first + ".md")), "taken\n");
}

TEST_F(AskQuestionTest, CallsAtTheSameMomentKeepEveryCard) {
  constexpr int kCalls = 6;
  // Holds the threads until all six have built their parameters, so that the calls start together
  // and compete for the same name.
  std::latch start(kCalls);
  // Sized up front so that each thread writes an element of its own without a lock; the strings
  // are read after the join.
  std::vector<std::string> answers(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      // The same first six words, so every slug collides; three words of its own keep each apart.
      auto p = asking(fmt::format("Was the rent paid on time w{0}a w{0}b w{0}c?", i));
      start.arrive_and_wait();
      answers[i] = answer(ask(p));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> slugs;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(answers[i].starts_with("ok: ")) << answers[i];
    const std::string slug = created_slug(answers[i]);
    slugs.insert(slug);
    // The slug a caller got has to lead to a card with that caller's own words. Had two calls
    // written under one name, one of them would find the other's question here.
    EXPECT_THAT(card_text(slug), HasSubstr(fmt::format("w{0}a w{0}b w{0}c?", i))) << slug;
    EXPECT_THAT(card_text(slug), HasSubstr("\nslug: " + slug + "\n")) << slug;
  }
  // A set drops repeats, so six entries mean six different names, and six files in the folder mean
  // that no card was lost or left over.
  EXPECT_EQ(slugs.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(card_names().size(), static_cast<std::size_t>(kCalls));
}

TEST_F(AskQuestionTest, AFavourAskCarriesNoFigureOfTheBooks) {
  services::Facts facts;
  facts.transactions = 42;
  ASSERT_TRUE(services::record_favour_ask(vault_, "2026-05", std::string("testimonial"), facts));
  auto p = asking("Could you spare a minute for a favour?");
  p.kind = "favour";
  p.period = "2026-05";
  // The note is checked as well as the question: first an amount in euros, then the count 43,
  // which differs from the recorded 42, gets the ask refused.
  p.note = "You paid \u20ac1,250.00 for the accountant.";
  EXPECT_TRUE(answer(ask(p)).starts_with("refused: This ask contains a money amount")) << answer(ask(p));
  p.note = "We matched 43 transactions this month.";
  EXPECT_TRUE(answer(ask(p)).starts_with("refused: This ask uses the figure 43")) << answer(ask(p));
  EXPECT_TRUE(card_names().empty());
  // 42 equals the recorded count, and the digits of the period `2026-05` are not taken for a
  // figure, so this wording goes through.
  p.note = "We matched 42 transactions in 2026-05.";
  // The streamed call runs only if the check fails, so a passing test asks once here and does not
  // meet its own open card.
  EXPECT_TRUE(answer(ask(p)).starts_with("ok: ")) << answer(ask(p));
  // Without facts for the period there is nothing to hold the ask against.
  auto other = asking("One more favour for June?");
  other.kind = "favour";
  other.period = "2026-06";
  other.context = "\u20ac99";
  EXPECT_TRUE(answer(ask(other)).starts_with("ok: "));
}

TEST_F(AskQuestionTest, SetUpFailuresAreProtocolErrors) {
  set_identity(std::nullopt);
  EXPECT_EQ(answer(ask(asking("Rent?"))),
            "error -32603: No active identity configured \u2014 cannot locate questions folder");
  set_identity("../../escape");
  EXPECT_EQ(answer(ask(asking("Rent?"))),
            "error -32603: No active identity configured \u2014 cannot locate questions folder");
  set_identity("me");

  // A questions folder that is a link out of the guarded vault takes no card.
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(questions().parent_path());
  fs::create_symlink(outside, questions());
  // The guard is set through a free function and not held by the fixture, so it is cleared right
  // after the call to keep it from reaching later tests.
  utils::set_guarded_folders({vault_});
  const std::string text = answer(ask(asking("Rent?")));
  utils::set_guarded_folders({});
  EXPECT_TRUE(text.starts_with("error -32603: Failed to write question: ")) << text;
  EXPECT_TRUE(fs::is_empty(outside));

  // Removes the link itself and not the folder it points to, which leaves the questions path free
  // for the next steps.
  fs::remove(questions());
  auto review = asking("Rent?");
  review.review = "post.md";
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& config) { config.tavrin_path.clear(); }));
  services::invalidate_app_config_cache();
  EXPECT_EQ(answer(ask(review)), "error -32603: No data folder configured (tavrin_path is empty)");

  // A plain question is refused the same way: the server's Registry folder, made from an empty
  // vault path, is relative, and no card lands in the folder the server started in.
  server_.registry_dir = fs::path("Registry");
  // The working directory belongs to the whole process, so it is moved for this one call and put
  // back before the checks. A card written through the relative path would land in the scratch
  // folder, where the last line looks for `Registry`.
  const fs::path started_in = fs::current_path();
  fs::current_path(scratch_.path());
  const std::string plain = answer(ask(asking("Rent?")));
  fs::current_path(started_in);
  EXPECT_EQ(plain, "error -32603: No data folder configured (tavrin_path is empty)");
  EXPECT_FALSE(fs::exists(scratch_.path() / "Registry"));
}

TEST_F(AskQuestionTest, AReviewInThePersonsClosedFoldersIsRefused) {
  // The file exists, so the refusal comes from where it lies and not from the check for a missing
  // file.
  tavrin::testing::write_file(home_ / ".ssh/config.md", "Host *\n");
  auto p = asking("Does this read well?");
  p.review = (home_ / ".ssh/config.md").string();
  const std::string text = answer(ask(p));
  EXPECT_TRUE(
      text.starts_with("refused: Refused: `" + *p.review + "` is one of the person's private folders"))
      << text;
  EXPECT_TRUE(card_names().empty());
}

}  // namespace
}  // namespace tavrin::mcp
