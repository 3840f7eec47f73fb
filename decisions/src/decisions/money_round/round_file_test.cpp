/*
 * Checks how a round's text is read, in three independent groups. The front matter tests show
 * which damaged keys cost the whole file and which lose a single value. The savings tests turn one
 * bold phrase into cents, with nothing returned for near misses. The last group reads one table
 * row at a time against a fixed header and compares the resulting record, dates included.
 */
#include "decisions/money_round/round_file.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(RoundFileTest, CatchUpKeys) {
  EXPECT_EQ(read_round_file("---\nmode: reports  # note\nrelease: 0.2.0\nskill_changes: [0.2.0-what-you-own, "
                            "'0.2.0-bills']\n---\n"),
            (RoundFile{"0.2.0", {"0.2.0-what-you-own", "0.2.0-bills"}, RoundMode::reports}));
  // An unknown mode, here one in the wrong letter case, empties the mode alone; the dereference
  // relies on the file still being read.
  EXPECT_EQ(read_round_file("---\nrelease: 1\nmode: Reports\n---\n")->mode, std::nullopt);
  EXPECT_EQ(read_round_file("---\nrelease: 1\nmode:  all \n---\n")->mode, RoundMode::all);
  // Without a release the round is refused as a whole, yet its skill changes can still be read on
  // their own.
  const std::string no_release = "---\nrelease:\nmode: all\nskill_changes: [a]\n---\n";
  EXPECT_EQ(read_round_file(no_release), std::nullopt);
  EXPECT_EQ(read_skill_changes(no_release), std::vector<std::string>{"a"});

  struct Case {
    const char* value;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"[a, , 'b']", {"a", "b"}},   {"a # b", {"a"}},     {"[[a]]", {"a"}}, {"[]", {}},
      {"\"a\", ' b '", {"a", "b"}}, {"a,b,", {"a", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_skill_changes(std::string("---\nskill_changes: ") + c.value + "\n---\n"), c.ids)
        << c.value;
  EXPECT_TRUE(read_skill_changes("no front matter").empty());
}

TEST(RoundFileTest, YearlySavingsPhrase) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> cents;
  };
  // Amounts come out in cents, so "1,240" gives 1240 x 100 = 124000, while a comma before a single
  // digit is a decimal mark: "12,5" gives 1250.
  const Case cases[] = {
      // People group thousands with a lone "," or "." before three digits.
      {"Running total of verified savings: **€1,240 a year** across 4 decisions", 124000},
      {"Running total of verified savings: **€1.240 a year**", 124000},
      {"Running total of verified savings: **€1240 a year**", 124000},
      {"Running total of verified savings: **€12,5 a year**", 1250},
      {"Running total of verified savings: **€1,240.50 a year**", 124050},
      {"Running total of verified savings: **€12 340 a year**", 1200},
      {"RUNNING TOTAL OF VERIFIED SAVINGS: **€300 per year**", 30000},
      {"Running total of verified savings: **€300 per month**", std::nullopt},
      {"Running total of verified savings: **€0 a year**", std::nullopt},
      {"Running total of verified savings:\n**€300 a year**", std::nullopt},
      {"Running total of verified savings: €300 a year", std::nullopt},
      {"Running total: **€300 a year**", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(yearly_verified_savings(c.text), c.cents) << c.text;
  // Three markers give four pieces: the text after the last marker is kept even when empty.
  EXPECT_EQ(split_on_bold_markers("a **b** c**"), (std::vector<std::string>{"a ", "b", " c", ""}));
}

TEST(RoundFileTest, SourceRows) {
  const std::vector<std::string> header = {"Source", "Rows", "Window", "Status"};
  const auto source = [&](std::vector<std::string> row, const char* language = "en") {
    return read_source_row(header, row, 0, language);
  };
  EXPECT_EQ(source({"Bank", "0", "", ""}), std::nullopt);
  EXPECT_EQ(source({"\xE2\x80\x94 none", "3", "", ""}), std::nullopt);
  EXPECT_EQ(source({"", "3", "", ""}), std::nullopt);
  // A dash in Rows is not a zero: the source stays, with its count left empty.
  EXPECT_EQ(source({"Bank", "\xE2\x80\x94", "", "ok"}), (SourceRow{"Bank", "", "", "", "", "ok"}));

  const auto both = source({"Bank", "12", "2025-01-01 \xE2\x80\x93 2025-12-31", "read"});
  EXPECT_EQ(both, (SourceRow{"Bank", "12", "1 Jan 2025 \xE2\x80\x93 31 Dec 2025", "2025-01-01", "2025-12-31",
                             "read"}));
  EXPECT_EQ(source({"Bank", "1", "2025-01-01 \xE2\x80\x93 2025-12-31"}, "de")->window_label,
            "1. Jan. 2025 \xE2\x80\x93 31. Dez. 2025");
  // Each date here touches a letter, an underscore or a non-ASCII digit, so none counts as a date.
  // The literals are split because a hex escape would otherwise swallow the digits after it.
  const auto glued = source({"Bank", "1",
                             "x2025-01-01 \xC3\xA9"
                             "2025-01-02 2025-01-03_ \xD9\xA3"
                             "2025-01-04"});
  EXPECT_EQ(glued->first_date, "");
  EXPECT_EQ(glued->window_label,
            "x2025-01-01 \xC3\xA9"
            "2025-01-02 2025-01-03_ \xD9\xA3"
            "2025-01-04");
  const auto one = source({"Bank", "1", "from 2025-01-01"});
  EXPECT_EQ(one->first_date, "2025-01-01");
  EXPECT_EQ(one->last_date, "");
  EXPECT_EQ(one->window_label, "from 1 Jan 2025");
  // A row shorter than the header reads its absent cells as empty.
  EXPECT_EQ(source({"Bank"})->rows, "");
}

}  // namespace
}  // namespace tavrin::decisions
