/*
 * Exercises two kinds of vault file in a temporary directory with real links and FIFOs: the
 * acceptance record, written and read back, and the set-up question cards, which are first judged
 * as plain summaries and then loaded from disk. Both readers are given entries that are not
 * ordinary small files, and these must count as absent instead of failing or blocking. Several
 * steps reuse one path, so what stands there is removed before the next kind of entry is made.
 */
#include "desktop/acceptance_file.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/first_run_files.h"
#include "desktop/test_support.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// Creates missing parent folders first, since an output stream does not. The stream is a
// temporary, so the text is flushed and closed by the end of the statement. Opening follows a
// symlink, so a link at `path` must be removed first or its target is overwritten.
void put_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AcceptanceFile, WrittenWholeAndReadBack) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  // The vault folder itself does not exist yet; the write below has to create it along with
  // `.quobel`.
  EXPECT_FALSE(read_acceptance_file(vault));
  auto declined = decisions::acceptance_add_trigger(std::nullopt, "login-nordea");
  ASSERT_TRUE(write_acceptance_record(vault, declined));
  // Comparing an optional with a plain record is false when the optional is empty, so this also
  // proves that the record was found.
  EXPECT_EQ(read_acceptance_file(vault), declined);
  // Builds the acceptance on the record just read, so the second write replaces an existing file
  // where the first created one.
  auto accepted = decisions::acceptance_record_for_trigger(
      read_acceptance_file(vault), "2026-11-02T09:14:00Z", std::nullopt, std::nullopt);
  ASSERT_TRUE(write_acceptance_record(vault, accepted));
  EXPECT_EQ(testing::read_all(acceptance_file_path(vault)), decisions::acceptance_record_json(accepted));
  // Nothing but the file is left in the folder: the temporary sibling was renamed into place.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(vault / ".quobel")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(AcceptanceFile, WhatIsNoRecord) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  const fs::path file = acceptance_file_path(vault);
  const std::string accepted = decisions::acceptance_record_json(decisions::acceptance_record_for_trigger(
      std::nullopt, "2026-11-02T09:14:00Z", std::nullopt, std::nullopt));
  // Cut short.
  put_text(file, accepted.substr(0, accepted.size() / 2));
  EXPECT_FALSE(read_acceptance_file(vault));
  // A link to an acceptance kept outside the vault.
  put_text(dir / "elsewhere.json", accepted);
  // Creating a symlink fails when the name is taken, so the cut-short file goes first.
  fs::remove(file);
  fs::create_symlink(dir / "elsewhere.json", file);
  // The link's target holds a complete, valid record, so only the refusal to follow the link can
  // give none here.
  EXPECT_FALSE(read_acceptance_file(vault));
  // A FIFO (the read must not wait for a writer).
  fs::remove(file);
  // Opening a FIFO for reading normally blocks until a writer appears; a reader that did so would
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(read_acceptance_file(vault));
  // A huge entry.
  fs::remove(file);
  // Over 2 MiB of text, twice the reader's limit of 1 MiB.
  put_text(file, std::string(R"({"acceptedAt":")") + std::string(std::size_t{2} << 20, 'x') + "\"}");
  EXPECT_FALSE(read_acceptance_file(vault));
  // Writing replaces whatever stood there, the link included, and leaves the outside file alone.
  fs::remove(file);
  fs::create_symlink(dir / "elsewhere.json", file);
  ASSERT_TRUE(write_acceptance_record(vault, decisions::acceptance_add_trigger(std::nullopt, std::nullopt)));
  // A rename replaces the link itself, whereas writing through the open path would have changed
  // `elsewhere.json`.
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(testing::read_all(dir / "elsewhere.json"), accepted);
  EXPECT_EQ(read_acceptance_file(vault)->declined, std::vector<std::string>{"setup:browser-check"});
}

TEST(SetUpCard, StateOfTheFolder) {
  using S = QuestionCardSummary;
  // `what` labels a failing row; `cards` is the folder's content in listing order, and `want` the
  // one state chosen from it.
  struct Case {
    const char* what;
    std::vector<S> cards;
    SetupCardState want;
  };
  // The rows fix the precedence: answered before open, and within either the canonical
  // `setup-business.md` before others. Then the smallest name decides among answered cards, and
  // the earliest `asked_at` among open ones. An undated open card sorts ahead of dated ones, and
  // the expected state is then none, not `b.md`.
  const Case cases[] = {
      {"no set-up card", {{"q.md", "judgment", "open", "2026-01-01"}}, SetupCardNone{}},
      {"the canonical answered card wins",
       {{"a.md", "setup", "answered", {}}, {"setup-business.md", {}, "answered", {}}},
       SetupCardAnswered{"setup-business.md"}},
      {"else the smallest answered name",
       {{"setup-business-2.md", {}, "answered", {}}, {"b.md", "setup", "answered", {}}},
       SetupCardAnswered{"b.md"}},
      {"answered beats open",
       {{"setup-business.md", {}, "open", "2026-01-01"}, {"x.md", "setup", "answered", {}}},
       SetupCardAnswered{"x.md"}},
      {"open: canonical first",
       {{"a.md", "setup", "open", "2026-01-01"}, {"setup-business.md", {}, "open", "2026-02-01"}},
       SetupCardOpen{"setup-business.md", "2026-02-01"}},
      {"open: earliest asked_at, a missing one counting as empty",
       {{"a.md", "setup", "open", "2026-03-01"},
        {"b.md", "setup", "open", "2026-02-01"},
        {"c.md", "setup", "open", {}}},
       SetupCardNone{}},
      {"open: earliest asked_at",
       {{"a.md", "setup", "open", "2026-03-01"}, {"b.md", "setup", "open", "2026-02-01"}},
       SetupCardOpen{"b.md", "2026-02-01"}},
      {"dismissed cards are ignored",
       {{"setup-business.md", {}, "dismissed", "2026-01-01"}},
       SetupCardNone{}},
      {"kind is compared exactly", {{"a.md", "Setup", "answered", {}}}, SetupCardNone{}},
  };
  for (const Case& c : cases) EXPECT_EQ(setup_card_state(c.cards), c.want) << c.what;
}

TEST(SetUpCard, LoadedFromTheVault) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  // No folder at all: the default card.
  EXPECT_EQ(load_setup_question_card(vault), setup_business_card_path(vault));
  const fs::path questions = vault / "Registry/me/questions";
  put_text(questions / "setup-business.md",
           "---\nkind: setup\nstatus: open\nasked_at: 2026-11-01T08:00:00Z\n---\n");
  put_text(questions / "setup-business-2.md", "---\nkind: setup\nstatus: answered\n---\n");
  // The upper-case extension keeps this answered card out: once `setup-business-2.md` is gone, the
  // open card is chosen, not this one.
  put_text(questions / "setup-business-3.MD", "---\nkind: setup\nstatus: answered\n---\n");
  // A link out of the vault, a FIFO and a huge file are no cards.
  put_text(dir / "outside.md", "---\nkind: setup\nstatus: answered\n---\n");
  // The three `a-` names sort before `setup-business-2.md`, and the link's target and the huge
  // file both say answered. If either were accepted, it would win as the smallest answered name.
  fs::create_symlink(dir / "outside.md", questions / "a-link.md");
  ASSERT_EQ(::mkfifo((questions / "a-fifo.md").c_str(), 0600), 0);
  put_text(questions / "a-huge.md",
           "---\nkind: setup\nstatus: answered\n---\n" + std::string(std::size_t{2} << 20, ' '));
  EXPECT_EQ(load_setup_question_card(vault), questions / "setup-business-2.md");
  // With the last usable answered card removed, the choice falls back to the open one.
  fs::remove(questions / "setup-business-2.md");
  EXPECT_EQ(load_setup_question_card(vault), questions / "setup-business.md");
  EXPECT_EQ(list_question_cards(questions),
            (SetupCardState{SetupCardOpen{"setup-business.md", "2026-11-01T08:00:00Z"}}));
}

}  // namespace
}  // namespace tavrin::desktop
