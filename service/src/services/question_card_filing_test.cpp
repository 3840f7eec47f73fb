// A card a round files through the service: only a card, only in an identity's questions folder,
// never through a link or over anything that is not a card.
#include "services/question_card_filing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/folders.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

constexpr std::string_view kCard = "---\nslug: a\nstatus: open\nquestion: Pay the rent?\n---\n";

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
  tavrin::testing::ScopedEnv home_env_{"HOME", (scratch_ / "home").string()};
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
  EXPECT_EQ(file(cards() / "rent.md", kCard, CardFiling::new_card), Result<bool>(true));
  EXPECT_EQ(read_file(cards() / "rent.md"), kCard);
  EXPECT_EQ(file(cards() / "rent.md", "---\nquestion: other\n---\n", CardFiling::new_card),
            Result<bool>(false));
  EXPECT_EQ(read_file(cards() / "rent.md"), kCard);
  EXPECT_EQ(file(registry() / "bo" / "questions" / "first.md", kCard, CardFiling::new_card),
            Result<bool>(true));

  // A rewrite keeps the card's permission bits and replaces nothing else.
  ::chmod((cards() / "rent.md").c_str(), 0640);
  const std::string answered = "---\nslug: a\nstatus: answered\nquestion: Pay the rent?\n---\n";
  EXPECT_EQ(file(cards() / "rent.md", answered, CardFiling::replace), Result<bool>(true));
  EXPECT_EQ(read_file(cards() / "rent.md"), answered);
  EXPECT_EQ(fs::status(cards() / "rent.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  write_file(scratch_ / "elsewhere" / "target.md", "theirs");
  fs::create_symlink(scratch_ / "elsewhere" / "target.md", cards() / "link.md");
  ASSERT_EQ(::mkfifo((cards() / "pipe.md").c_str(), 0600), 0);
  fs::create_directory(cards() / "folder.md");
  for (const char* name : {"link.md", "pipe.md", "folder.md", "missing.md"}) {
    auto filed = file(cards() / name, answered, CardFiling::replace);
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

}  // namespace
}  // namespace tavrin::services
