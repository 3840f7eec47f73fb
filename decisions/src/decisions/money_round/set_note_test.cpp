/*
 * Pins down which file names become sets of books, what their notes say about them, and how
 * refusals are worded. The first three groups follow a note from its name to a slug and then to a
 * summary, first separately and then joined in read_money_set. The last two cover names for new
 * sets, where a refusal carries a reason instead of an empty result.
 */
#include "decisions/money_round/set_note.h"

#include <gtest/gtest.h>

#include "decisions/money_round/books_set_name_error.h"

namespace tavrin::decisions {
namespace {

TEST(SetNoteTest, SlugFromFileName) {
  struct Case {
    std::string_view name;
    // A loose slug needs just a well-formed file name; a strict one must also be neither a period
    // nor a reserved name.
    std::optional<std::string> loose, strict;
  };
  // A stem of blanks passes the loose rule because set_note_stem checks length, not content.
  // "2024-Q12" is no period, since its eight characters fit neither the four nor the seven that
  // looks_like_period accepts, and "round.md.md" is refused because its stem "round.md" is a
  // reserved name with ".md" left on.
  const Case cases[] = {
      {"household.md", "household", "household"},
      {"Rent & bills.md", "Rent & bills", "Rent & bills"},
      {".md", std::nullopt, std::nullopt},
      {".hidden.md", std::nullopt, std::nullopt},
      {"notes.txt", std::nullopt, std::nullopt},
      {"a.MD", std::nullopt, std::nullopt},
      {"a\\b.md", std::nullopt, std::nullopt},
      {"  .md", "  ", std::nullopt},
      {"...md", std::nullopt, std::nullopt},  // begins with a dot
      {"2024.md", "2024", std::nullopt},
      {"2024-05.md", "2024-05", std::nullopt},
      {"2024-Q1.md", "2024-Q1", std::nullopt},
      {"2024-q4.md", "2024-q4", std::nullopt},
      {"2024-Q12.md", "2024-Q12", "2024-Q12"},
      {"20245.md", "20245", "20245"},
      {"SeTs.md", "SeTs", std::nullopt},
      {"sets-2.md", "sets-2", "sets-2"},
      {"Rows.md", "Rows", std::nullopt},
      {"round.md.md", "round.md", std::nullopt},
      {"bills.md", "bills", std::nullopt},
      {"research.md", "research", std::nullopt},
      {"rowsy.md", "rowsy", "rowsy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_note_slug(c.name, false), c.loose) << c.name;
    EXPECT_EQ(set_note_slug(c.name, true), c.strict) << c.name;
  }
}

TEST(SetNoteTest, SummaryFromFrontmatter) {
  struct Case {
    std::string_view note;
    SetSummary want;
  };
  // The slug passed in is "h", so a name of "h" shows the fallback: it takes over when the name is
  // blank, absent or outside the fences. A recipient has no fallback and stays empty.
  const Case cases[] = {
      {"---\nname:  Household  \nrecipient: \"Ann Smith\"\n---\nbody\n", {"h", "Household", "Ann Smith"}},
      {"---\r\nname: 'Bills'\r\n---\r\n", {"h", "Bills", std::nullopt}},
      // The card reader takes no byte-order mark before the opening fence.
      {"\xEF\xBB\xBF---\nname: Bills\n---\n", {"h", "h", std::nullopt}},
      {"---\nname: \"  \"\nrecipient: \" Ann \"\n---\n", {"h", "h", "Ann"}},
      {"---\nname:\nrecipient:   \n---\n", {"h", "h", std::nullopt}},
      {"---\ntitle: x\n---\nname: outside\n", {"h", "h", std::nullopt}},
      {"no frontmatter\nname: x\n", {"h", "h", std::nullopt}},
      {"", {"h", "h", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(set_summary_from_note("h", c.note), c.want) << c.note;
}

TEST(SetNoteTest, MoneySetFiles) {
  // Refused names mostly come with this complete note, so that the refusal can come from the name
  // alone.
  constexpr std::string_view kAcme = "---\nname: Acme AB\nrecipient: Ledger Partners\n---\n\nOur company.\n";
  struct Case {
    std::string_view name, text;
    std::optional<SetSummary> want;
  };
  // The period rule looks at shape, not the calendar: "2026-99" counts as year and month, while
  // "2026-x1" has the same length but fails at the "x" and becomes a set.
  const Case cases[] = {
      {"acme.md", kAcme, SetSummary{"acme", "Acme AB", "Ledger Partners"}},
      {"acme.md", "Our company, no front matter.\n", SetSummary{"acme", "acme", std::nullopt}},
      {"acme.md", "---\nname: \"   \"\n---\n", SetSummary{"acme", "acme", std::nullopt}},
      // The slug is the stem as written: case and inner blanks kept.
      {"Acme Old.md", "", SetSummary{"Acme Old", "Acme Old", std::nullopt}},
      {"Acme.MD", kAcme, std::nullopt},
      {".hidden.md", kAcme, std::nullopt},
      {"a/b.md", kAcme, std::nullopt},
      {".md", "", std::nullopt},
      {"Round.md", kAcme, std::nullopt},
      {"sets.md", kAcme, std::nullopt},
      {"bills.md", kAcme, std::nullopt},  // the first segment of bills/files
      {"research.md", kAcme, std::nullopt},
      {"round.md.md", kAcme, std::nullopt},
      {" rows .md", kAcme, std::nullopt},  // compared trimmed
      {"2026.md", kAcme, std::nullopt},
      {"2026-05.md", kAcme, std::nullopt},
      {"2026-q2.md", kAcme, std::nullopt},
      {"2026-99.md", kAcme, std::nullopt},
      {"2026-x1.md", "", SetSummary{"2026-x1", "2026-x1", std::nullopt}},
      {"20261.md", "", SetSummary{"20261", "20261", std::nullopt}},
      // Only the service's own books layout keeps "books" for itself.
      {"books.md", "", SetSummary{"books", "books", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_money_set(c.name, c.text), c.want) << c.name;
  // The name that read_money_set accepts above is refused here, since strict mode also asks
  // is_reserved_set_slug.
  EXPECT_EQ(set_note_slug("books.md", true), std::nullopt);
  EXPECT_TRUE(money_set_name_is_reserved("  Evidence "));
  EXPECT_TRUE(money_set_name_is_reserved("debts.md"));
  EXPECT_FALSE(money_set_name_is_reserved("files"));  // only an entry's first segment counts
}

TEST(BooksSetNameErrorTest, MessagesAndDebugForms) {
  using K = BooksSetNameError::Kind;
  struct Case {
    BooksSetNameError e;
    std::string message, debug;
  };
  // Names are shown with quotes and tabs escaped: in the raw strings "\t" is a backslash and a
  // letter, while the name itself holds a real tab. Empty shows no name in either form.
  const Case cases[] = {
      {{K::Empty, ""}, "a set of books needs a name", "Empty"},
      {{K::NoSlug, "say \"hi\""},
       R"("say \"hi\"" does not reduce to a usable folder name)",
       R"(NoSlug { name: "say \"hi\"" })"},
      {{K::Reserved, "sets"},
       "\"sets\" is reserved \xE2\x80\x94 pick another name",
       R"(Reserved { slug: "sets" })"},
      {{K::PeriodLike, "2024-Q1"},
       R"("2024-Q1" looks like a period, which would collide with the period folders inside it)",
       R"(PeriodLike { slug: "2024-Q1" })"},
      {{K::NoSlug, "a\tb"},
       R"("a\tb" does not reduce to a usable folder name)",
       R"(NoSlug { name: "a\tb" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.message(), c.message);
    EXPECT_EQ(c.e.debug(), c.debug);
  }
}

TEST(BooksSetNameErrorTest, ClassifyingANewSetsName) {
  struct Case {
    bool money;
    std::string name;
    std::string want;  // the slug, or the refusal's message
  };
  // The money flag decides which names are reserved: with it "sets" and "rows" are refused and
  // "books" is allowed, without it "books" is refused and "sets" allowed. The message quotes the
  // reduced slug for reserved and period names, but the name as typed when no slug is left.
  const Case cases[] = {
      {false, " Harbour Tools AB ", "harbour-tools-ab"},
      {true, "Harbour: Tools", "harbour-tools"},
      {false, "   ", "a set of books needs a name"},
      {true, "-", "\"-\" does not reduce to a usable folder name"},
      {false, "Åäö", "\"Åäö\" does not reduce to a usable folder name"},
      {false, "Books", "\"books\" is reserved \xE2\x80\x94 pick another name"},
      {true, "Books", "books"},
      {true, "Sets", "\"sets\" is reserved \xE2\x80\x94 pick another name"},
      {true, "Rows", "\"rows\" is reserved \xE2\x80\x94 pick another name"},
      {false, "Sets", "sets"},
      {false, "2026-Q3",
       "\"2026-q3\" looks like a period, which would collide with the period folders inside it"},
      {true, "2026-Q3",
       "\"2026-q3\" looks like a period, which would collide with the period folders inside it"},
      {true, "2026", "\"2026\" looks like a period, which would collide with the period folders inside it"},
  };
  for (const auto& c : cases) {
    // The result is either a slug or an error, so one expected string serves both outcomes.
    auto got = classify_books_set_name(c.money, c.name);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.name << (c.money ? " (money)" : "");
  }
}

}  // namespace
}  // namespace tavrin::decisions
