/*
 * Checks the set-up question from its wording up to the files it leaves in a vault. The text tests
 * compare rendered cards with literal strings, so a change of wording or front matter order shows
 * up here. The command tests each build a SetupVault, a temporary vault selected through
 * environment variables, and then look at the replies, the card bytes and the log. The last ones
 * cover vaults with unusual contents: several cards, cards under other names, a FIFO and symbolic
 * links.
 */
#include "desktop/first_run/setup_card_commands.h"

#include "desktop/inbox/inbox_cards.h"

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/test_support.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// A vault as this process's vault, the application's data (its log) beside it.
struct SetupVault {
  // Members are initialised in the order declared, so scratch has to stay first: the paths and the
  // environment values below are built from it.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  fs::path questions = vault / "Registry" / "me" / "questions";
  fs::path card = questions / "setup-business.md";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  // Only the ".quobel" folder is made. The questions folder is left out, so a test that asks in a
  // new vault also proves that asking creates it.
  SetupVault() { fs::create_directories(vault / ".quobel"); }

  // Binary mode keeps the bytes as given, which lets tests compare the file with the same string
  // later.
  void put(const std::string& name, std::string_view text) const {
    fs::create_directories(questions);
    std::ofstream(questions / name, std::ios::binary) << text;
  }
  std::string log() const { return testing::read_all(app_log_path()); }
};

// Builds a minimal card. An empty `kind` or `asked_at` leaves its line out altogether, which is
// how the cases get cards that lack a field. asked_at is written in quotes here, unlike in the
// app's own cards, so a match with the bare stamp shows that the quotes are removed on reading.
std::string card_with(std::string_view kind, std::string_view status, std::string_view asked_at) {
  std::string text = "---\n";
  if (!kind.empty()) text += "kind: " + std::string(kind) + "\n";
  text += "status: " + std::string(status) + "\n";
  if (!asked_at.empty()) text += "asked_at: \"" + std::string(asked_at) + "\"\n";
  return text + "---\n\n## Question\n\nWho are you?\n";
}

// The English hint with {banks} already replaced by the neutral phrase, since "en" names no
// region.
const std::string kEnglishHint =
    "My bank and a credit card. I think we spend too much on food, and I'd like to know what all the "
    "small subscriptions add up to. There's an old budget spreadsheet in my Documents you can start "
    "from.";

TEST(SetupCardTexts, EnglishAndTheBanksOfTheRegion) {
  const SetupCardTexts en = setup_card_texts(decisions::parse_locale("en"));
  EXPECT_EQ(en.headline, "Let's have a look at your spending.");
  EXPECT_EQ(en.interruption, "AI makes mistakes, and everything I do is your responsibility.");
  EXPECT_TRUE(en.question.starts_with("Tell me a bit about yourself. Which banks and cards do you use"));
  EXPECT_EQ(en.answer_hint, kEnglishHint);
  EXPECT_EQ(en.answer_placeholder, "In your own words\u2026");

  // The Finnish rows differ in separator, letter case and language, yet share a region and so the
  // same banks. The others have no region, or one that yields no examples, and must end at the
  // neutral phrase.
  const std::pair<const char*, const char*> banks[] = {
      {"fi-FI", "Nordea and Revolut"},        {"en_FI", "Nordea and Revolut"},
      {"sv-fi", "Nordea and Revolut"},        {"de-AT", "My bank and a credit card"},
      {"fi", "My bank and a credit card"},    {"", "My bank and a credit card"},
      {"xx-ZZ", "My bank and a credit card"},
  };
  for (const auto& [tag, want] : banks)
    EXPECT_EQ(setup_banks_text(decisions::parse_locale(tag)), want) << tag;
  EXPECT_TRUE(setup_card_texts(decisions::parse_locale("fi-FI"))
                  .answer_hint.starts_with("Nordea and Revolut. I think"));
}

// The sample texts hold a double quote, a backslash and a line break, the characters that would
// break a quoted one-line value. They must be escaped or flattened in the front matter and stay as
// typed in the body.
TEST(SetupCardTexts, CardsQuoteTheFrontmatterOnly) {
  SetupCardTexts t;
  t.question = "Say \"hi\" \\ there";
  t.explainer = "Line one.\nLine two.";
  t.answer_hint = "My \"bank\"";
  EXPECT_EQ(setup_card_note(t), "Line one. Line two. For example: \u201cMy \"bank\"\u201d");
  EXPECT_EQ(
      open_setup_card_text(t, "2026-01-02T03:04:05Z"),
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\n"
      "question: \"Say \\\"hi\\\" \\\\ there\"\n"
      "note: \"Line one. Line two. For example: \u201cMy \\\"bank\\\"\u201d\"\n"
      "asked_by: first-run\nasked_at: 2026-01-02T03:04:05Z\n---\n\n## Question\n\nSay \"hi\" \\ there\n");
  EXPECT_EQ(
      answered_setup_card_text(t, "2026-01-02T03:04:05Z", "2026-01-03T00:00:00Z", "  I bake.\n"),
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\n"
      "question: \"Say \\\"hi\\\" \\\\ there\"\nasked_by: first-run\nasked_at: 2026-01-02T03:04:05Z\n"
      "answered_at: 2026-01-03T00:00:00Z\nanswered_by: user\n---\n\n## Question\n\nSay \"hi\" \\ there\n\n"
      "## Answer\n\nI bake.\n");
}

// Follows one card through its whole life in a single vault. The order matters, because each step
// relies on the file the previous one left: ask, ask again, blank answer, real answer, then a
// refused ask.
TEST(SetupCardCommands, AskedOnceThenReusedThenAnswered) {
  SetupVault v;
  auto asked = ask_setup_question(v.vault, std::nullopt);
  ASSERT_TRUE(asked) << asked.error().to_string();
  EXPECT_TRUE(timefmt::parse_rfc3339_secs(*asked)) << *asked;
  const std::string open = testing::read_all(v.card);
  // Rebuilding the card from the returned stamp proves that the file holds that very stamp and
  // that a missing locale means "en".
  EXPECT_EQ(open, open_setup_card_text(setup_card_texts(decisions::parse_locale("en")), *asked));
  EXPECT_THAT(open, HasSubstr("For example: \u201c" + kEnglishHint + "\u201d\"\n"));

  // Asking again, in another language, keeps the card and its time.
  EXPECT_EQ(ask_setup_question(v.vault, "fi-FI"), *asked);
  EXPECT_EQ(testing::read_all(v.card), open);
  EXPECT_THAT(v.log(),
              HasSubstr("[setup] an open card is already there (setup-business.md) \u2014 reusing its stamp, "
                        "writing nothing"));

  // The JSON escapes decode to a tab and a line break, so the command receives text that is not
  // empty but is blank once trimmed.
  const Answer blank = testing::call_app_command("answer_setup_question", R"({"text":" \t\n"})");
  EXPECT_EQ(blank, (Answer{false, "nothing was typed"}));
  EXPECT_EQ(testing::read_all(v.card), open);

  const Answer answered =
      testing::call_app_command("answer_setup_question", R"({"text":"  We run a bakery. "})");
  ASSERT_TRUE(answered.ok) << answered.text;
  EXPECT_EQ(json::parse(answered.text)["setup_answered"], true);
  const std::string done = testing::read_all(v.card);
  EXPECT_THAT(done, HasSubstr("status: answered\n"));
  // The answered card must keep the time of the first ask, taken over from the open card and not
  // stamped anew.
  EXPECT_THAT(done, HasSubstr("asked_at: " + *asked + "\n"));
  EXPECT_TRUE(done.ends_with("## Answer\n\nWe run a bakery.\n"));
  EXPECT_THAT(v.log(), HasSubstr("[setup] answering setup-business.md"));
  // The answer is recorded as the person's where rounds cannot write, as the card now holds it.
  EXPECT_TRUE(client::person_gave_answer(v.card, client::PersonAct::answered, "We run a bakery.",
                                         answered_card_of(done)));

  const Answer refused = testing::call_app_command("ask_setup_question", R"({"locale":"en"})");
  EXPECT_EQ(refused,
            (Answer{false,
                    "there is already an answered setup card in this vault. Rewriting it would destroy "
                    "the answer, so nothing was written. If you meant to ask again, remove the card "
                    "first."}));
  EXPECT_THAT(v.log(), HasSubstr("[setup] REFUSING to rewrite an ANSWERED setup card (setup-business.md)"));
  // Compares the whole file, so a refusal that altered even one byte of the answered card would be
  // noticed.
  EXPECT_EQ(testing::read_all(v.card), done);
}

// The two-card cases: what asking replies and which file answering writes.
TEST(SetupCardCommands, WhichCardTheyActOn) {
  struct File {
    const char* name;
    std::string text;
  };
  // `asked` has three meanings: no value is a refusal, an empty string means a new canonical card
  // is written, and any other string is the stamp of the card that gets reused.
  struct Case {
    const char* what;
    std::vector<File> files;
    std::optional<std::string> asked;  // none: refused
    const char* answered_file;
  };
  // In the pair of open cards, the "-b" file has the earlier stamp but the later name, so the case
  // passes only if the choice goes by time and not by file name. In the last two cases the files
  // present do not count as cards, so asking starts afresh at the canonical path.
  const Case cases[] = {
      {"answered canonical card and an open -2",
       {{"setup-business.md", card_with("", "answered", "")},
        {"setup-business-2.md", card_with("setup", "open", "2026-01-01T00:00:00Z")}},
       std::nullopt,
       "setup-business.md"},
      {"two open cards: the earlier asked_at",
       {{"setup-business-b.md", card_with("", "open", "2026-01-02T00:00:00Z")},
        {"setup-business-a.md", card_with("", "open", "2026-01-03T00:00:00Z")}},
       "2026-01-02T00:00:00Z",
       "setup-business-b.md"},
      {"a card of kind setup under any name",
       {{"intro.md", card_with("setup", "open", "2026-02-01T00:00:00Z")}},
       "2026-02-01T00:00:00Z",
       "intro.md"},
      {"a .txt file is no card",
       {{"setup-business.txt", card_with("setup", "answered", "")}},
       "",
       "setup-business.md"},
      {"an open card without asked_at is no card",
       {{"setup-business-9.md", card_with("setup", "open", "")}},
       "",
       "setup-business.md"},
  };
  // Each case gets a fresh vault, so cards written for one cannot influence the next.
  for (const Case& c : cases) {
    SetupVault v;
    for (const File& f : c.files) v.put(f.name, f.text);
    auto asked = ask_setup_question(v.vault, "en");
    if (!c.asked) {
      ASSERT_FALSE(asked) << c.what;
    } else if (c.asked->empty()) {
      ASSERT_TRUE(asked) << c.what;
      EXPECT_THAT(testing::read_all(v.card), HasSubstr("status: open\n")) << c.what;
    } else {
      EXPECT_EQ(asked, *c.asked) << c.what;
    }
    for (const File& f : c.files) {
      // Refusing and reusing both promise to write nothing, so every file put in place must still
      // match byte for byte.
      if (!c.asked || !c.asked->empty()) {
        EXPECT_EQ(testing::read_all(v.questions / f.name), f.text) << c.what;
      }
    }
    // Answering must succeed even where asking was just refused: in the first case the answered
    // canonical card is rewritten, and the open "-2" card is not chosen.
    ASSERT_TRUE(answer_setup_question(v.vault, "Bakery.", "en")) << c.what;
    EXPECT_TRUE(testing::read_all(v.questions / c.answered_file).ends_with("## Answer\n\nBakery.\n"))
        << c.what;
  }
}

TEST(SetupCardCommands, NeverWritesThroughWhatIsNotAPlainCard) {
  {
    // A FIFO where the card goes: passed over while reading, refused for writing, nothing hangs.
    SetupVault v;
    fs::create_directories(v.questions);
    // Opening a FIFO for reading normally blocks until a writer appears, so code that simply
    // opened the card would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(v.card.c_str(), 0600), 0);
    auto asked = ask_setup_question(v.vault, "en");
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().to_string(), v.card.string() + ": not a regular file");
  }
  {
    // A card that links out of the vault: the outside file stays as it was.
    SetupVault v;
    fs::create_directories(v.questions);
    const fs::path outside = v.scratch.path() / "outside.md";
    std::ofstream(outside) << "mine";
    fs::create_symlink(outside, v.card);
    // Asking and answering are both tried, as each reaches the file write by its own path.
    EXPECT_FALSE(ask_setup_question(v.vault, "en"));
    EXPECT_FALSE(answer_setup_question(v.vault, "Bakery.", "en"));
    EXPECT_EQ(testing::read_all(outside), "mine");
  }
  {
    // A questions folder that links out of the vault.
    SetupVault v;
    const fs::path elsewhere = v.scratch.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Only the parent is created, which leaves the name "questions" free for the link made next.
    fs::create_directories(v.questions.parent_path());
    fs::create_symlink(elsewhere, v.questions);
    auto asked = ask_setup_question(v.vault, "en");
    ASSERT_FALSE(asked);
    // The error names the folder and not the card: the refusal comes while the folder is being
    // prepared, before any card is written.
    EXPECT_EQ(asked.error().to_string(),
              v.questions.string() + ": passes through a link or leaves the vault");
    // An empty target shows that nothing was created through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

}  // namespace
}  // namespace tavrin::desktop
