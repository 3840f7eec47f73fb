// A card a round files through the service: only a card, only in an identity's questions folder,
// never through a link or over anything that is not a card.
#include "services/question_card_filing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "client/closed_folders.h"
#include "client/private_folder_test_support.h"
#include "client/question_card_lock.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "testing/files.h"
#include "testing/flock_waiter.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// An open card named `slug`, as the service writes one.
std::string card(std::string_view slug, std::string_view status = "open", std::string_view more = "") {
  return fmt::format("---\nslug: {}\nstatus: {}\nquestion: Pay the rent?\n{}---\n", slug, status, more);
}
const std::string kCard = card("x");

class QuestionCardFiling : public ::testing::Test {
 protected:
  QuestionCardFiling() {
    fs::create_directories(registry() / "ana" / "questions");
    fs::create_directories(registry() / "bo");
    fs::create_directories(scratch_ / "elsewhere");
    utils::set_guarded_folders({vault()});
  }
  ~QuestionCardFiling() override { utils::set_guarded_folders({}); }

  fs::path vault() const { return scratch_ / "vault"; }
  fs::path registry() const { return vault() / "Registry"; }
  fs::path cards() const { return registry() / "ana" / "questions"; }
  Result<bool> file(const fs::path& card, std::string_view text, CardFiling how) const {
    return file_question_card(registry(), card, text, how);
  }

  tavrin::testing::TempDir scratch_;
  client::PrivateFolderScope private_folder_{scratch_ / "data"};
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "local", scratch_ / "cfg")};
};

TEST_F(QuestionCardFiling, OnlyACardInAnIdentitysQuestionsFolderIsFiled) {
  const struct {
    fs::path card;
    std::string text;
    std::string refusal;
  } cases[] = {
      {cards() / ".gitignore", std::string(kCard), "is not a card"},
      {cards() / ".hidden.md", std::string(kCard), "is not a card"},
      {cards() / "notes.txt", std::string(kCard), "is not a card"},
      {cards() / ".md", std::string(kCard), "is not a card"},
      {cards() / "tools" / "x.md", std::string(kCard), "is not a card"},
      {registry() / "ana" / "x.md", std::string(kCard), "is not a card"},
      {registry() / "ana" / "people" / "x.md", std::string(kCard), "is not a card"},
      {registry() / ".git" / "questions" / "x.md", std::string(kCard), "is not a card"},
      {cards() / ".." / ".." / "bo" / "questions" / "x.md", std::string(kCard), "climbs out"},
      {vault() / "Notes" / "x.md", std::string(kCard), "is not in the Registry"},
      {"Registry/ana/questions/x.md", std::string(kCard), "is not an absolute path"},
      {cards() / "CLAUDE.md", std::string(kCard), "a name no card may have"},
      {cards() / "agents.md", std::string(kCard), "a name no card may have"},
      {cards() / (std::string(300, 'a') + ".md"), std::string(kCard), "a name no card may have"},
      {registry() / "cy" / "questions" / "x.md", std::string(kCard), "is no identity's folder"},
      {cards() / "x.md", "no frontmatter\n", "opens with its frontmatter"},
      {cards() / "x.md", std::string(kCard) + std::string(1, '\0'), "holds no NUL"},
      {cards() / "x.md", std::string(kCard) + "\xff\n", "is UTF-8 text"},
      {cards() / "x.md", std::string(kCard) + std::string(kQuestionCardLimit, 'x'), "at most"},
      // A card is a card: only a card's keys, a card's status.
      {cards() / "x.md", card("x", "open", "source_file: /home/ana/Voice/memo.m4a\n"), "no key of a card's"},
      {cards() / "x.md", card("x", "open", "audio_status: done\n"), "no key of a card's"},
      {cards() / "x.md", card("x", "open", "visual_status: pending\n"), "no key of a card's"},
      {cards() / "x.md", card("x", "transcribed"), "no status a card has"},
      {cards() / "x.md", "---\nslug: x\nslug: z\nquestion: Pay?\n---\n", "reads one way"},
      // Names that look like another or show nothing.
      {cards() / "r\xc3\xa9nt.md", card("r\xc3\xa9nt"), "a name no card may have"},
      {cards() / "rent\xe2\x80\x8b.md", card("rent\xe2\x80\x8b"), "a name no card may have"},
      {cards() / "\xd1\x81"
                 "ard.md",
       card("\xd1\x81"
            "ard"),
       "a name no card may have"},
      {cards() / "rent .md", card("rent "), "a name no card may have"},
  };
  for (const auto& c : cases) {
    auto filed = file(c.card, c.text, CardFiling::new_card);
    ASSERT_FALSE(filed) << c.card;
    EXPECT_NE(filed.error().to_string().find(c.refusal), std::string::npos)
        << c.card << ": " << filed.error().to_string();
  }
  EXPECT_TRUE(fs::is_empty(cards()));
  EXPECT_FALSE(fs::exists(registry() / "ana" / "x.md"));
  EXPECT_FALSE(fs::exists(registry() / "cy"));
}

TEST_F(QuestionCardFiling, ANewCardKeepsATakenNameAndARewriteOnlyReplacesACard) {
  // A new card: made, its folder too where the identity has none yet; a taken name is kept.
  EXPECT_EQ(file(cards() / "rent.md", card("rent"), CardFiling::new_card), Result<bool>(true));
  EXPECT_EQ(read_file(cards() / "rent.md"), card("rent"));
  EXPECT_EQ(file(cards() / "rent.md", card("rent", "answered"), CardFiling::new_card), Result<bool>(false));
  EXPECT_EQ(read_file(cards() / "rent.md"), card("rent"));
  EXPECT_EQ(file(registry() / "bo" / "questions" / "first.md", card("first"), CardFiling::new_card),
            Result<bool>(true));

  // A rewrite keeps the card's permission bits and replaces nothing else.
  ::chmod((cards() / "rent.md").c_str(), 0640);
  const std::string answered = card("rent", "answered");
  EXPECT_EQ(file(cards() / "rent.md", answered, CardFiling::replace), Result<bool>(true));
  EXPECT_EQ(read_file(cards() / "rent.md"), answered);
  EXPECT_EQ(fs::status(cards() / "rent.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  write_file(scratch_ / "elsewhere" / "target.md", "theirs");
  fs::create_symlink(scratch_ / "elsewhere" / "target.md", cards() / "link.md");
  ASSERT_EQ(::mkfifo((cards() / "pipe.md").c_str(), 0600), 0);
  fs::create_directory(cards() / "folder.md");
  for (const char* name : {"link", "pipe", "folder", "missing"}) {
    auto filed = file(cards() / (std::string(name) + ".md"), card(name, "answered"), CardFiling::replace);
    EXPECT_FALSE(filed) << name;
  }
  EXPECT_EQ(read_file(scratch_ / "elsewhere" / "target.md"), "theirs");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(cards() / "link.md")));
  EXPECT_FALSE(fs::exists(cards() / "missing.md"));
  // A new card never lands through a link standing for the folder.
  fs::remove_all(registry() / "bo" / "questions");
  fs::create_directory_symlink(scratch_ / "elsewhere", registry() / "bo" / "questions");
  EXPECT_FALSE(file(registry() / "bo" / "questions" / "x.md", kCard, CardFiling::new_card));
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere" / "x.md"));
}

// A round's card through the service: new cards in its own identity's folder, and rewrites only
// of the cards it filed itself that the person has not answered or set aside (its stamp that an
// answer was shown to it as it ended aside); every card and the round's count bounded.
TEST_F(QuestionCardFiling, ARoundRewritesOnlyItsOwnOpenCardsWithinItsBounds) {
  const std::string answered =
      "---\nslug: answered\nstatus: answered\nquestion: \"May I file the receipts?\"\nanswer: "
      "\"Yes\"\nanswered_by: "
      "user\n---\n";
  const std::string handed = card("handed", "answered", "answer: \"Yes\"\npicked_up_by: \"qbl-round\"\n");
  write_file(cards() / "open.md", card("open"));
  write_file(cards() / "answered.md", answered);
  write_file(cards() / "dismissed.md", card("dismissed", "dismissed"));
  write_file(cards() / "persons.md", card("persons"));
  write_file(cards() / "handed.md", handed);
  fs::create_directories(registry() / "bo" / "questions");
  write_file(registry() / "bo" / "questions" / "theirs.md", card("theirs"));
  const auto rewritten = [](std::string_view slug) {
    return fmt::format("---\nslug: {}\nstatus: open\nquestion: May I pay Acme 900 EUR today?\n---\n", slug);
  };
  // As the round's ending stamps an answer it was shown (and the same with its answer changed).
  const auto stamped = [](const std::string& text) {
    return *decisions::card_rewrite_fields(
        text, {{"seen_at_completion", decisions::card_quote_string("2026-12-30T10:00:00Z")}});
  };
  std::string restamped = stamped(answered);
  restamped.replace(restamped.find("answer: \"Yes\""), 13, "answer: \"No\"");
  const RoundCardFiler round{"qbl-round", "ana"};
  const std::vector<std::string> own = {"ana/questions/open.md", "ana/questions/answered.md",
                                        "ana/questions/dismissed.md"};
  const struct {
    fs::path card;
    std::string text;
    RoundCardFiler round;
    std::string refusal;  // empty: filed
  } cases[] = {
      {cards() / "open.md", rewritten("open"), round, ""},
      {cards() / "answered.md", rewritten("answered"), round, "is answered or set aside"},
      {cards() / "dismissed.md", rewritten("dismissed"), round, "is answered or set aside"},
      {cards() / "answered.md", stamped(answered), round, ""},
      {cards() / "answered.md", restamped, round, "is answered or set aside"},
      // The person's own card, or another round's, is not this round's to rewrite.
      {cards() / "persons.md", rewritten("persons"), round, "a card this round did not file"},
      // An answer the service handed to this round is stamped as shown, and to no other round.
      {cards() / "handed.md", stamped(handed), round, ""},
      {cards() / "handed.md", stamped(handed), {"qbl-other", "ana"}, "a card this round did not file"},
      {registry() / "bo" / "questions" / "theirs.md", rewritten("theirs"), round, "another identity's card"},
      {cards() / "open.md", rewritten("open"), {"qbl-round", ""}, "started for no identity"},
      {cards() / "open.md", card("open") + std::string(kRoundCardBytes, 'x'), round, "at most 64 KiB"},
  };
  for (const auto& c : cases) {
    round_take::RoundCards so_far;
    so_far.filed = own;
    const std::string before = read_file(c.card);
    auto filed = file_round_question_card(registry(), c.card, c.text, CardFiling::replace, c.round, so_far,
                                          question_card_digest(before));
    if (c.refusal.empty()) {
      EXPECT_EQ(filed, Result<bool>(true)) << c.card << ": " << (filed ? "" : filed.error().to_string());
      EXPECT_EQ(read_file(c.card), c.text);
      EXPECT_EQ(so_far.filings, 1u);
      write_file(c.card, before);
      continue;
    }
    ASSERT_FALSE(filed) << c.card;
    EXPECT_NE(filed.error().to_string().find(c.refusal), std::string::npos)
        << c.card << ": " << filed.error().to_string();
    EXPECT_EQ(read_file(c.card), before) << c.card;
    EXPECT_EQ(so_far.filings, 0u);
  }

  // New cards, up to the round's bound, each named as its own; a taken name counts for nothing,
  // and none lands in another identity's folder.
  round_take::RoundCards so_far;
  EXPECT_FALSE(file_round_question_card(registry(), registry() / "bo" / "questions" / "mine.md", card("mine"),
                                        CardFiling::new_card, round, so_far));
  EXPECT_FALSE(fs::exists(registry() / "bo" / "questions" / "mine.md"));
  EXPECT_EQ(file_round_question_card(registry(), cards() / "open.md", card("open"), CardFiling::new_card,
                                     round, so_far),
            Result<bool>(false));
  for (std::size_t i = 0; i < kRoundNewCards; ++i) {
    const std::string slug = fmt::format("new-{}", i);
    ASSERT_EQ(file_round_question_card(registry(), cards() / (slug + ".md"), card(slug), CardFiling::new_card,
                                       round, so_far),
              Result<bool>(true));
  }
  EXPECT_EQ(so_far.filed.size(), kRoundNewCards);
  EXPECT_EQ(so_far.filed.front(), "ana/questions/new-0.md");
  auto more = file_round_question_card(registry(), cards() / "one-more.md", card("one-more"),
                                       CardFiling::new_card, round, so_far);
  ASSERT_FALSE(more);
  EXPECT_NE(more.error().to_string().find("the most one round may"), std::string::npos);
  EXPECT_FALSE(fs::exists(cards() / "one-more.md"));
  // Its own new card it may rewrite while it is open.
  EXPECT_EQ(file_round_question_card(registry(), cards() / "new-0.md", rewritten("new-0"),
                                     CardFiling::replace, round, so_far, question_card_digest(card("new-0"))),
            Result<bool>(true));
  so_far.filings = kRoundCardFilings;
  EXPECT_FALSE(file_round_question_card(registry(), cards() / "new-1.md", rewritten("new-1"),
                                        CardFiling::replace, round, so_far,
                                        question_card_digest(card("new-1"))));
}

// A round's card is named as its file is and asks something: no empty card.
TEST_F(QuestionCardFiling, ARoundsCardIsNamedAsItsFileAndAsksAQuestion) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {card("other"), "slug is its file's name"},
      {"---\n---\n", "slug is its file's name"},
      {"---\nslug: x\nstatus: open\nquestion: \"\"\n---\n", "asks a question"},
      {"---\nslug: x\nstatus: open\n---\n", "asks a question"},
  };
  for (const auto& c : cases) {
    round_take::RoundCards so_far;
    auto filed = file_round_question_card(registry(), cards() / "x.md", c.text, CardFiling::new_card,
                                          {"qbl-round", "ana"}, so_far);
    ASSERT_FALSE(filed) << c.text;
    EXPECT_THAT(filed.error().to_string(), ::testing::HasSubstr(c.refusal)) << c.text;
    EXPECT_EQ(so_far.new_cards, 0u);
  }
  EXPECT_FALSE(fs::exists(cards() / "x.md"));
}

// A round's rewrite names the card as its tool read it: none named, or a card that reads
// otherwise now, and the card is left as it is.
TEST_F(QuestionCardFiling, ARoundsRewriteIsOfTheCardItsToolRead) {
  const std::string read = card("open");
  const std::string rewritten =
      "---\nslug: open\nstatus: open\nquestion: May I pay Acme 900 EUR today?\n---\n";
  const std::string since = "---\nslug: open\nstatus: open\nquestion: Pay the rent of May?\n---\n";
  const struct {
    std::optional<std::string> digest;
    std::string refusal;  // empty: filed
  } cases[] = {
      {std::nullopt, "names the card as its tool read it"},
      {question_card_digest(since), "changed since the round's tool read it"},
      {question_card_digest(read), ""},
  };
  for (const auto& c : cases) {
    write_file(cards() / "open.md", read);
    round_take::RoundCards so_far;
    so_far.filed = {"ana/questions/open.md"};
    auto filed = file_round_question_card(registry(), cards() / "open.md", rewritten, CardFiling::replace,
                                          {"qbl-round", "ana"}, so_far, c.digest);
    if (c.refusal.empty()) {
      EXPECT_EQ(filed, Result<bool>(true)) << (filed ? "" : filed.error().to_string());
      EXPECT_EQ(read_file(cards() / "open.md"), rewritten);
      continue;
    }
    ASSERT_FALSE(filed) << c.refusal;
    EXPECT_THAT(filed.error().to_string(), ::testing::HasSubstr(c.refusal));
    EXPECT_EQ(read_file(cards() / "open.md"), read);
    EXPECT_EQ(so_far.filings, 0u);
  }
}

// The person's answer and a round's rewrite of the card take the one lock: a rewrite filed while
// the answer is being written waits for it, then finds the card changed and keeps the answer.
TEST_F(QuestionCardFiling, ARoundsRewriteWaitsForThePersonsAnswerAndKeepsIt) {
  const std::string read = card("open");
  const std::string answered = card("open", "answered", "answer: Yes\nanswered_by: user\n");
  write_file(cards() / "open.md", read);
  auto answering = client::QuestionCardLock::take();
  ASSERT_TRUE(answering) << answering.error().to_string();
  std::optional<client::QuestionCardLock> held(std::move(*answering));
  std::atomic<bool> done = false;
  Result<bool> filed = false;
  std::jthread round([&] {
    round_take::RoundCards so_far;
    so_far.filed = {"ana/questions/open.md"};
    filed = file_round_question_card(
        registry(), cards() / "open.md", "---\nslug: open\nstatus: open\nquestion: Pay it all today?\n---\n",
        CardFiling::replace, {"qbl-round", "ana"}, so_far, question_card_digest(read));
    done = true;
  });
  ASSERT_TRUE(tavrin::testing::wait_for_flock_waiter(client::question_card_lock_path(), [&] {
    return done.load();
  })) << "the rewrite did not wait for the person's answer";
  write_file(cards() / "open.md", answered);
  held.reset();
  round.join();
  ASSERT_FALSE(filed);
  EXPECT_THAT(filed.error().to_string(), ::testing::HasSubstr("changed since the round's tool read it"));
  EXPECT_EQ(read_file(cards() / "open.md"), answered);
}

// What a round asks to rewrite is read as the person's file, whatever it is: a FIFO, a link out
// of the Registry, a card past the limit or one holding a NUL is left as it is, and nothing waits.
TEST_F(QuestionCardFiling, ARoundsRewriteReadsTheOldCardSafely) {
  ASSERT_EQ(::mkfifo((cards() / "fifo.md").c_str(), 0600), 0);
  write_file(scratch_ / "elsewhere" / "out.md", card("link"));
  fs::create_symlink(scratch_ / "elsewhere" / "out.md", cards() / "link.md");
  write_file(cards() / "huge.md", std::string(kCard));
  fs::resize_file(cards() / "huge.md", kQuestionCardLimit + 1);
  write_file(cards() / "nul.md",
             std::string("---\nslug: n\nstatus: answered\0open\nquestion: Pay?\n---\n", 53));
  for (const std::string name : {"fifo", "link", "huge", "nul", "missing"}) {
    round_take::RoundCards so_far;
    so_far.filed = {"ana/questions/" + name + ".md"};
    const std::string rewritten =
        fmt::format("---\nslug: {}\nstatus: open\nquestion: May I pay?\n---\n", name);
    EXPECT_FALSE(file_round_question_card(registry(), cards() / (name + ".md"), rewritten,
                                          CardFiling::replace, {"qbl-round", "ana"}, so_far))
        << name;
    EXPECT_EQ(so_far.filings, 0u) << name;
  }
  EXPECT_EQ(read_file(scratch_ / "elsewhere" / "out.md"), card("link"));
  EXPECT_TRUE(fs::is_symlink(cards() / "link.md"));
  EXPECT_EQ(fs::file_size(cards() / "huge.md"), kQuestionCardLimit + 1);
  EXPECT_EQ(read_file(cards() / "nul.md").find("May I pay"), std::string::npos);
  EXPECT_FALSE(fs::exists(cards() / "missing.md"));
}

// A card in a closed folder is filed for no round, the closed identity's own included.
TEST_F(QuestionCardFiling, NoCardIsFiledInAClosedFolder) {
  fs::create_directories(registry() / "bo" / "questions");
  write_file(client::closed_folders_file(), "[\"" + (registry() / "bo").string() + "\"]");
  round_take::RoundCards so_far;
  so_far.filed = {"bo/questions/x.md"};
  for (const CardFiling how : {CardFiling::new_card, CardFiling::replace}) {
    EXPECT_FALSE(file_round_question_card(registry(), registry() / "bo" / "questions" / "x.md", kCard, how,
                                          {"qbl-round", "bo"}, so_far));
  }
  EXPECT_FALSE(fs::exists(registry() / "bo" / "questions" / "x.md"));
  EXPECT_EQ(file_round_question_card(registry(), cards() / "x.md", kCard, CardFiling::new_card,
                                     {"qbl-round", "ana"}, so_far),
            Result<bool>(true));
}

}  // namespace
}  // namespace tavrin::services
