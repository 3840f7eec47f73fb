/*
 * Checks which periods name a month note, how listing and lenient reading treat odd contents, what
 * a save writes or refuses, and that saves from several threads do not disturb one another. The
 * fixture's tests work on real files, each in a temporary folder of its own, where a months folder
 * appears only once something is written. Saves are judged by the raw text of the file as well as
 * by the returned detail, so key order, blank lines and the final newline all count.
 */
#include "daemon/life_months.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"

using ::testing::HasSubstr;

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The plus form is accepted and keeps its sign in the file name, so "2024-+5" and "2024-05" name
// different notes. The year in Arabic-Indic digits takes two bytes per digit, eight in all, and
// already fails on its length.
TEST(MonthNotePath, AcceptsOnlyFourDigitYearsAndMonthsOneToTwelve) {
  const fs::path dir = "/m";
  struct Case {
    std::string period;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"2024-05", dir / "2024" / "05.md"},
      {"2024-12", dir / "2024" / "12.md"},
      {"2024-+5", dir / "2024" / "+5.md"},
      {"2024-5", {}},
      {"24-05", {}},
      {"2024-13", {}},
      {"2024-00", {}},
      {"2024-05-01", {}},
      {"abcd-05", {}},
      {"2024", {}},
      {"2024-+0", {}},
      {"2024--5", {}},
      {"٢٠٢٤-05", {}},
  };
  // The optionals are compared whole, so a refused month and a wrong path both show up as a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(month_note_path(dir, c.period), c.path) << c.period;
}

class LifeMonthsTest : public ::testing::Test {
 protected:
  // Takes a path relative to the months folder and replaces a note already there, which lets the
  // table tests reuse one month.
  void note(const std::string& rel, const std::string& text) { write_file(dir_ / rel, text); }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ is
  // built from this one.
  tavrin::testing::TempDir scratch_;
  fs::path dir_ = scratch_ / "months";
};

// Four of the names are no months: notes.md and 5.md fail as month numbers, 2023.md is a file
// where a year folder is expected, and 24 is too short for a year.
TEST_F(LifeMonthsTest, ListsOnlyMonthNotesNewestFirst) {
  note("2024/05.md", "---\nentry: drafted\n---\nx");
  note("2024/notes.md", "---\nentry: drafted\n---\n");
  note("2024/5.md", "");
  note("2023/12.md", "no frontmatter at all");
  note("2024/01.md", "---\n[not, a, mapping]\n---\n");
  note("2023.md", "");
  note("24/01.md", "");
  auto months = list_life_months(dir_);
  std::vector<std::string> periods;
  for (const auto& m : months) periods.push_back(m.period);
  // 2024-01 and 2023-12 have no usable frontmatter and are listed all the same. Only the name
  // decides whether a note belongs in the list.
  EXPECT_EQ(periods, (std::vector<std::string>{"2024-05", "2024-01", "2023-12"}));
  EXPECT_TRUE(months[0].has_entry);
  EXPECT_FALSE(months[1].has_entry);
  EXPECT_TRUE(list_life_months(scratch_ / "missing").empty());
}

TEST_F(LifeMonthsTest, ReadsFrontmatterLeniently) {
  // The quotes matter: 'true' in quotes is a YAML string, so neither entry_edited nor Cy's child
  // flag is set by it, while the bare true for Bo is a boolean.
  note("2024/03.md",
       "---\n"
       "entry: '   '\n"
       "entry_title: '  March  '\n"
       "entry_edited: 'true'\n"
       "entry_written_at: ' 2024-04-01 '\n"
       "photos: [a, 7, b, c, d]\n"
       "people:\n"
       "  - '  Ana  '\n"
       "  - {slug: no-name}\n"
       "  - ''\n"
       "  - 12\n"
       "  - {name: Bo, slug: ' bo-b ', role: neighbour, child: true}\n"
       "  - {name: Cy, child: 'true'}\n"
       "  - D\n  - E\n  - F\n  - G\n  - H\n  - I\n"
       "---\n\n  Body text.\n\n");
  auto detail = read_life_month(dir_, "2024-03");
  ASSERT_TRUE(detail);
  const auto& s = detail->summary;
  EXPECT_FALSE(s.has_entry);
  EXPECT_EQ(s.title, "March");
  EXPECT_FALSE(s.edited);
  EXPECT_EQ(s.written_at, "2024-04-01");
  // 7 is a number and is skipped, so c still fits within the limit of three and d does not.
  EXPECT_EQ(s.photos, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(s.people.size(), 8u);
  EXPECT_EQ(s.people[0], (MonthPerson{"Ana", std::nullopt, std::nullopt, false}));
  EXPECT_EQ(s.people[1], (MonthPerson{"Bo", "bo-b", "neighbour", true}));
  EXPECT_EQ(s.people[2], (MonthPerson{"Cy", std::nullopt, std::nullopt, false}));
  EXPECT_EQ(s.people[7].name, "H");
  EXPECT_EQ(detail->body, "Body text.");
  EXPECT_EQ(detail->path, (dir_ / "2024" / "03.md").string());
}

// Three different causes give the same empty answer: bytes that are not UTF-8, a month without a
// note, and a period that is no month.
TEST_F(LifeMonthsTest, ReadingGivesNothingForMissingOrUnreadableNotes) {
  note("2024/02.md", std::string("---\nentry: x\n---\n\xff\xfe"));
  EXPECT_FALSE(read_life_month(dir_, "2024-02"));
  EXPECT_FALSE(read_life_month(dir_, "2024-04"));
  EXPECT_FALSE(read_life_month(dir_, "2024-4"));
}

TEST_F(LifeMonthsTest, SavingANewMonthWritesTheKeysInOrder) {
  // No folder exists yet, so the save also has to make the months folder and the year folder.
  auto saved = save_life_month(dir_, "2024-05", "  \n Moved house. \t\n");
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(read_file(dir_ / "2024" / "05.md"),
            "---\nentry: drafted\nentry_edited: true\nrollup_type: monthly\nrollup_status: "
            "done\n---\n\nMoved house.\n");
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(dir_), std::vector<std::string>{});
  EXPECT_TRUE(saved->summary.has_entry);
  EXPECT_TRUE(saved->summary.edited);
  EXPECT_EQ(saved->body, "Moved house.");
}

TEST_F(LifeMonthsTest, SavingKeepsOtherKeysAndTheirOrder) {
  struct Case {
    std::string name, before, after;
  };
  // In the first case rollup_type is present, so it stays "weekly" and no status is added. In the
  // second, `type` is a different key, so the status changes from pending to done where it stands
  // and the three missing keys go to the end. In all of them the old body gives way to the new
  // text.
  const Case cases[] = {
      {"rollup note of the agent",
       "---\nentry: ' reviewed '\nrollup_type: weekly\nzeta: 1\nentry_edited: false\n---\nold\n",
       "---\nentry: reviewed\nrollup_type: weekly\nzeta: 1\nentry_edited: true\n---\n\nnew\n"},
      {"note of the rollup processor",
       "---\ntype: monthly\nrollup_status: pending\nperiod: 2024-05\n---\n# Generated\n",
       "---\ntype: monthly\nrollup_status: done\nperiod: 2024-05\nentry: drafted\nentry_edited: "
       "true\nrollup_type: monthly\n---\n\nnew\n"},
      {"note without frontmatter", "just text\n",
       "---\nentry: drafted\nentry_edited: true\nrollup_type: monthly\nrollup_status: done\n---\n\nnew\n"},
      {"empty frontmatter", "---\n\n---\nbody\n",
       "---\nentry: drafted\nentry_edited: true\nrollup_type: monthly\nrollup_status: done\n---\n\nnew\n"},
  };
  for (const auto& c : cases) {
    note("2024/05.md", c.before);
    auto saved = save_life_month(dir_, "2024-05", "new");
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().to_string();
    EXPECT_EQ(read_file(dir_ / "2024" / "05.md"), c.after) << c.name;
  }
}

TEST_F(LifeMonthsTest, SavingRefusesWhatItWouldLose) {
  struct Case {
    std::string name, before, message_start;
  };
  // The first note has sound frontmatter and a bad byte only in the body; it is refused too,
  // because the note is read as one text.
  const Case cases[] = {
      {"not UTF-8", "---\nentry: x\n---\n\xff body", "cannot read "},
      {"frontmatter is a list", "---\n- a\n- b\n---\nbody", "the frontmatter of "},
      {"frontmatter is not YAML", "---\nkey: [unclosed\n---\nbody", "the frontmatter of "},
  };
  for (const auto& c : cases) {
    note("2024/06.md", c.before);
    auto saved = save_life_month(dir_, "2024-06", "new");
    ASSERT_FALSE(saved) << c.name;
    // Only the start is compared, since the path of the temporary folder follows it.
    EXPECT_TRUE(saved.error().outermost().starts_with(c.message_start))
        << c.name << ": " << saved.error().outermost();
    // A refusal must leave the note exactly as it was, byte for byte, and the next check wants no
    // temporary beside it.
    EXPECT_EQ(read_file(dir_ / "2024" / "06.md"), c.before) << c.name;
    EXPECT_EQ(::tavrin::testing::left_over_temporaries(dir_), std::vector<std::string>{}) << c.name;
  }
  auto bad = save_life_month(dir_, "2024-13", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(), "not a month: 2024-13");
}

TEST_F(LifeMonthsTest, AFailedWriteReportsTheSystemMessage) {
  // With a plain file named 2024 in the way, the year folder cannot be made.
  write_file(dir_ / "2024", "a file where the year folder should be");
  auto saved = save_life_month(dir_, "2024-05", "x");
  ASSERT_FALSE(saved);
  // The outermost message is the one checked, so this holds only while the save flattens the whole
  // error chain into one text.
  EXPECT_THAT(saved.error().outermost(), HasSubstr("os error")) << saved.error().outermost();
}

TEST_F(LifeMonthsTest, SavesOfOneMonthRunOneAtATime) {
  // They share MM.md.tmp: unserialised, one save's rename finds the file gone or half written.
  constexpr int kThreads = 4, kSaves = 25;
  // The latch holds every thread until all four are running, so that their saves really overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock; they are read only after
  // the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kSaves; ++i) {
        auto saved = save_life_month(dir_, "2024-07", "text " + std::to_string(t));
        // Another thread's save may land before the note is read back, so any thread's text is
        // accepted here, not just this one's.
        if (!saved || !saved->body.starts_with("text ")) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  // Which thread saves last is open, so only the frontmatter is fixed: after 100 saves the keys
  // still stand once each at the top, in their first order.
  EXPECT_TRUE(read_file(dir_ / "2024" / "07.md").starts_with("---\nentry: drafted\nentry_edited: true\n"));
}

}  // namespace
}  // namespace tavrin::daemon
