/*
 * Checks the first-run state against real card files in a temporary vault, mostly through the JSON
 * it is written as, so the field names and the nulls are pinned as well. CardVault builds the
 * Registry folders and cards; the tests then cover the lack of a card, the status words, the order
 * of folders and the kinds of file that are refused.
 */
#include "cli/first_run_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_write.h"
#include "testing/temp_dir.h"

namespace tavrin::cli {
namespace {
namespace fs = std::filesystem;

// A vault folder of its own, removed afterwards.
class CardVault : public testing::TempDir {
 public:
  // The set-up card path of the Registry folder `folder`, its folders made.
  fs::path card_path(const std::string& folder) const {
    fs::path p = path() / "Registry" / folder / "questions";
    fs::create_directories(p);
    return p / "setup-business.md";
  }
  // Binary mode keeps the bytes as given, and the temporary stream closes the file before the path
  // is returned.
  fs::path card(const std::string& folder, std::string_view text) const {
    fs::path p = card_path(folder);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

std::string state_json(const FirstRunState& s) {
  return codec::to_json_text(s);
}

TEST(FirstRunState, DefaultWithoutACard) {
  CardVault v;
  EXPECT_EQ(state_json(read_setup_business_cards(v.path(), false)), R"({"state":"not_started"})");
  EXPECT_EQ(state_json(read_setup_business_cards(v.path(), true)), R"({"state":"done"})");
  // A Registry with an empty folder and a stray file must give the same result as no Registry at
  // all.
  fs::create_directories(v.path() / "Registry/empty");
  std::ofstream(v.path() / "Registry/file.md") << "not a folder";
  EXPECT_EQ(read_setup_business_cards(v.path(), false), FirstRunState{first_run::NotStarted{}});
}

// "Dismissed" with a capital letter counts as answered, as does a card without frontmatter,
// because the status is compared exactly. An empty note comes out as null, while a missing
// question comes out as empty text.
TEST(FirstRunState, StatusOfTheCard) {
  struct Case {
    std::string_view card;
    std::string want;  // with {card} for the card's path
  };
  const Case cases[] = {
      {"---\nstatus: open\nquestion: \"What do you do?\"\n---\n## Question\n\nTell me about your business.\n",
       R"({"state":"waiting","question":"What do you do?","note":null,"prompt":"Tell me about your business.","card":"{card}"})"},
      {"---\nstatus: open\nnote: \"\"\n---\nNo section.\n",
       R"({"state":"waiting","question":"","note":null,"prompt":null,"card":"{card}"})"},
      {"---\nstatus: open\nnote: Ask kindly\n---\n## Question\n one \n## Question\n two\n",
       R"({"state":"waiting","question":"","note":"Ask kindly","prompt":"one","card":"{card}"})"},
      {"---\nstatus: answered\n---\n", R"({"state":"answered","card":"{card}"})"},
      {"---\nstatus: Dismissed\n---\n", R"({"state":"answered","card":"{card}"})"},
      {"no frontmatter at all", R"({"state":"answered","card":"{card}"})"},
      {"---\nstatus: dismissed\n---\n", R"({"state":"done"})"},
  };
  for (const auto& c : cases) {
    CardVault v;
    fs::path path = v.card("acme", c.card);
    std::string want = c.want;
    // Fills in the path, known only once the vault exists; 6 is the length of "{card}". The "done"
    // case has no placeholder and stays as it is.
    if (auto at = want.find("{card}"); at != std::string::npos) want.replace(at, 6, path.string());
    // The flag is true here, so the waiting and answered results also show that a card outweighs
    // it.
    EXPECT_EQ(state_json(read_setup_business_cards(v.path(), true)), want) << c.card;
  }
}

// In byte order capitals precede small letters, so "B-first" beats "b-second". "A-no-card" sorts
// before both but holds no card and is skipped.
TEST(FirstRunState, FirstFolderInByteOrderDecides) {
  CardVault v;
  v.card("b-second", "---\nstatus: dismissed\n---\n");
  fs::path first = v.card("B-first", "---\nstatus: answered\n---\n");
  fs::create_directories(v.path() / "Registry/A-no-card/questions");
  EXPECT_EQ(read_setup_business_cards(v.path(), false), FirstRunState{first_run::Answered{first.string()}});
}

TEST(FirstRunState, OnlyRegularFilesOfBoundedSizeAreCards) {
  CardVault v;
  ASSERT_EQ(::mkfifo(v.card_path("a-pipe").c_str(), 0600), 0);
  // The link leads to a character device, which is not a regular file, so it is refused without
  // reading its endless zeros.
  fs::create_symlink("/dev/zero", v.card_path("b-zero"));
  fs::create_directories(v.card_path("c-folder"));
  // The x's alone fill the limit of 1048576 bytes, so the frontmatter pushes the card over it.
  v.card("d-huge", "---\nstatus: open\n---\n" + std::string(1 << 20, 'x'));
  // Nothing above is read (the pipe has no writer, so reading it would wait for ever).
  EXPECT_EQ(read_setup_business_cards(v.path(), false), FirstRunState{first_run::NotStarted{}});

  // "e-link" sorts before "z-target", and the state must name the link's own path rather than the
  // file it leads to.
  fs::path linked = v.card("z-target", "---\nstatus: answered\n---\n");
  fs::create_symlink(linked, v.card_path("e-link"));
  EXPECT_EQ(read_setup_business_cards(v.path(), false),
            FirstRunState{first_run::Answered{v.card_path("e-link").string()}});
}

}  // namespace
}  // namespace tavrin::cli
