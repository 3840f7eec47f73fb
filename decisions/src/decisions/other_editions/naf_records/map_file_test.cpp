#include "decisions/other_editions/naf_records/map_file.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

constexpr std::string_view kMapPath = "Notes/brimlo/maps/acme/map.md";

struct Read {
  MapFile map;
  Problems problems;
  // Drops path and line and keeps the order of reporting, so a test can compare wording and order
  // in one step and check lines apart.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(p.message);
    return out;
  }
};

// A growth map.md with `record` and `name` set, the given extra keys and the body.
Read read(std::string_view keys, std::string_view body, std::span<const std::string> display = {}) {
  Read r;
  // Each entry in `keys` must end with its own newline, or the closing `---` would join the last
  // key. Every extra key line also moves the body down by one.
  const std::string text = "---\nrecord: map\nname: Acme\n" + std::string(keys) + "---\n" + std::string(body);
  r.map = parse_map_file(growth_map_scheme(), "acme", {std::string(kMapPath), text}, r.problems, display);
  return r;
}

// Names alone are enough to tell whose rings are in use: the scheme's, the display names or the
// map's own.
std::vector<std::string> ring_names(const MapRings& rings) {
  std::vector<std::string> out;
  for (const auto& r : rings.rings) out.push_back(r.name);
  return out;
}

// Display names apply when their count equals the number of scheme rings. Nine names replace all
// nine ring names; eight are ignored as a whole, without renaming the first eight.
TEST(ParseMapFile, WithoutRingsUsesTheSchemeRingsAndMatchingDisplayNames) {
  const Read plain = read("", "");
  EXPECT_TRUE(plain.problems.empty());
  EXPECT_FALSE(plain.map.rings.own);
  ASSERT_EQ(plain.map.rings.rings.size(), 9u);
  EXPECT_EQ(plain.map.rings.rings[8].index, 8u);
  EXPECT_EQ(plain.map.rings.rings[8].name, "Ambassador");
  EXPECT_EQ(plain.map.rings.rings[2].events.back(), "met");

  const std::vector<std::string> nine{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  EXPECT_EQ(ring_names(read("", "", nine).map.rings), nine);
  // One name short of the scheme's nine, to show that a partial list changes nothing.
  const std::vector<std::string> eight(nine.begin(), nine.end() - 1);
  EXPECT_EQ(ring_names(read("", "", eight).map.rings), ring_names(plain.map.rings));
}

// Events that do not place a party are left out of the ring and reported one by one, while the
// ring itself stays. `note` is reported although it is a valid party event, since it places
// nobody. Blank entries between commas vanish silently, so `, signed ,` leaves just `signed`, and
// a line that is not a list item is passed over.
TEST(ParseMapFile, OwnRingsKeepPlacingEventsOnly) {
  const Read r = read("", "## Rings\n- Warm: replied, note, waved\n- Close: , signed ,\nnot an item\n");
  EXPECT_TRUE(r.map.rings.own);
  ASSERT_EQ(r.map.rings.rings.size(), 2u);
  EXPECT_EQ(r.map.rings.rings[0], (Ring{0, "Warm", {"replied"}}));
  EXPECT_EQ(r.map.rings.rings[1], (Ring{1, "Close", {"signed"}}));
  EXPECT_EQ(r.messages(),
            (std::vector<std::string>{"ring `Warm` lists `note`, which is not a placing event",
                                      "ring `Warm` lists `waved`, which is not a placing event"}));
  EXPECT_EQ(r.problems[0].line, 6u);

  // A `## Rings` section with no usable line counts as none: `own` stays false and the nine scheme
  // rings come back, so a map is never left without rings.
  const Read bad = read("", "## Rings\n- Warm\n");
  EXPECT_EQ(bad.messages(), std::vector<std::string>{"a ring line is `- Name: event, event`"});
  EXPECT_FALSE(bad.map.rings.own);
  EXPECT_EQ(bad.map.rings.rings.size(), 9u);
}

// Each case is one source line, read alone, with the entry and the problems it must give. A
// problem does not always cost the entry: an old sector name or a ring the source cannot see is
// reported and the line kept, while an unknown sector, a missing ring suffix or a bad range drops
// it.
TEST(ParseMapFile, SourceLines) {
  using Rings = std::vector<std::uint64_t>;
  struct Case {
    std::string_view line;
    // Empty when the line must leave no entry in `sources`.
    std::optional<SectorSource> source;
    std::vector<std::string> problems;
  };
  // Ring lists are sorted and freed of duplicates, and take names as well as numbers: `2, touched,
  // 2` gives 1 and 2. The bounds are 0 to 8, so `0-9` and `9` fail, as does the reversed `3-1`.
  // The suffix is split off at its last occurrence, which leaves `a — rings 1` as the source text
  // of `a — rings 1 — rings 2`. Rings the source cannot see stay in the list; with several sources
  // on a line, a ring is reported when none of them sees it.
  const Case cases[] = {
      {"- organic: none", SectorSource{"organic", "none", {}}, {}},
      {"- Brand: NONE", SectorSource{"audience", "none", {}}, {"sector `brand` is now `audience`"}},
      {"- press: mail: inbox — rings 1", std::nullopt, {"source for unknown sector `press`"}},
      {"- organic: mail: inbox", std::nullopt, {"a source line ends `— rings 0-8`"}},
      {"- organic: analytics: dashboard, url: site — rings 0-3",
       SectorSource{"organic", "analytics: dashboard, url: site", Rings{0, 1, 2, 3}},
       {"`analytics: dashboard, url: site` cannot see Unaware, Considering: nobody there has done anything "
        "it "
        "records, so those cells stay unknown"}},
      {"- organic: analytics: dashboard, url: site — rings 1-2",
       SectorSource{"organic", "analytics: dashboard, url: site", Rings{1, 2}},
       {}},
      {"- team: friends of the team — rings 2",
       SectorSource{"team", "friends of the team", Rings{2}},
       {"`friends of the team` cannot see Engaged: nobody there has done anything it records, so those cells "
        "stay "
        "unknown"}},
      {"- referrals: mail: intros, crm: deals — rings all",
       SectorSource{"referrals", "mail: intros, crm: deals", Rings{0, 1, 2, 3, 4, 5, 6, 7, 8}},
       {"`mail: intros, crm: deals` cannot see Unaware, Touched: nobody there has done anything it records, "
        "so "
        "those cells stay unknown"}},
      {"- paid: crm: leads — rings 2, touched, 2",
       SectorSource{"paid", "crm: leads", Rings{1, 2}},
       {"`crm: leads` cannot see Touched: nobody there has done anything it records, so those cells stay "
        "unknown"}},
      {"- paid: crm: leads — rings +4 - 5", SectorSource{"paid", "crm: leads", Rings{4, 5}}, {}},
      {"- paid: crm: leads — rings ", SectorSource{"paid", "crm: leads", Rings{}}, {}},
      {"- paid: crm: leads — rings 3-1", std::nullopt, {"`rings 3-1` is not a ring range"}},
      {"- paid: crm: leads — rings 0-9", std::nullopt, {"`rings 0-9` is not a ring range"}},
      {"- paid: crm: leads — rings x", std::nullopt, {"`rings x` is not a ring range"}},
      {"- paid: crm: leads — rings -2", std::nullopt, {"`rings -2` is not a ring range"}},
      {"- paid: crm: leads — rings 9", std::nullopt, {"`rings 9` is not a ring range"}},
      {"- paid: a — rings 1 — rings 2",
       SectorSource{"paid", "a — rings 1", Rings{2}},
       {"`a — rings 1` cannot see Engaged: nobody there has done anything it records, so those cells stay "
        "unknown"}},
      {"- no colon here", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A fresh parse for every case keeps one line's entry or problems from leaking into the next.
    const Read r = read("", "## Sources\n" + std::string(c.line) + "\n");
    EXPECT_EQ(r.messages(), c.problems) << c.line;
    // The source line follows four frontmatter lines and the heading, hence 6 for every problem.
    for (const auto& p : r.problems) EXPECT_EQ(p.line, 6u) << c.line;
    if (c.source) {
      EXPECT_EQ(r.map.sources, std::vector<SectorSource>{*c.source}) << c.line;
    } else {
      EXPECT_TRUE(r.map.sources.empty()) << c.line;
    }
  }
}

// A later line for the same sector overwrites the earlier one, so `organic` ends as `repeatable`.
// Sector and level are read without regard to case, and `Brand` is stored under `audience`, here
// without the rename notice that a source line gives. An unknown sector and an unknown level share
// one message, and neither leaves an entry; `- paid` without a colon is skipped silently.
TEST(ParseMapFile, MaturityKeepsTheLastLevelOfEachSector) {
  const Read r = read("",
                      "## Maturity\n- organic: ad-hoc\n- Brand: Measured\n- organic: repeatable\n"
                      "- press: none\n- paid: great\n- paid\n");
  const std::map<std::string, std::string, std::less<>> want{{"audience", "measured"},
                                                             {"organic", "repeatable"}};
  EXPECT_EQ(r.map.maturity, want);
  EXPECT_EQ(
      r.messages(),
      (std::vector<std::string>{
          "maturity `press: none` is not a sector and one of none, ad-hoc, repeatable, measured, optimised",
          "maturity `paid: great` is not a sector and one of none, ad-hoc, repeatable, measured, "
          "optimised"}));
}

// Only cited lines become markets, and the first of them overrides the frontmatter estimate: 12000
// replaces 5000. The second line repeats the first without its read date, which a `url:` source
// must have, and is dropped. An empty description is accepted, as the line with 7 shows.
TEST(ParseMapFile, MarketLinesAndTheEstimate) {
  const Read r = read("market_estimate: 5000\n",
                      "## Market\n"
                      "- 12,000 · small agencies — source: url: directory (read 2025-03-01)\n"
                      "- 12,000 · small agencies — source: url: directory\n"
                      "- many · agencies — source: said: Ana\n"
                      "- 40 agencies — source: said: Ana\n"
                      "- 7 · — source: said: Ana\n"
                      "- 9 · shops\n");
  ASSERT_EQ(r.map.markets.size(), 2u);
  EXPECT_EQ(r.map.markets[0], (Market{12000, "small agencies", {"url", "directory", "2025-03-01"}}));
  EXPECT_EQ(r.map.markets[1], (Market{7, "", {"said", "Ana", std::nullopt}}));
  // `market` must be the first kept entry, not the largest or the latest.
  EXPECT_EQ(r.map.market, r.map.markets[0]);
  EXPECT_EQ(r.map.market_estimate, 12000u);
  EXPECT_EQ(r.messages(),
            (std::vector<std::string>{"a `url:` source needs `(read YYYY-MM-DD)`: a page changes",
                                      "`many` is not a count",
                                      "a market line is `- <count> · <who> — source: …`", "no `— source:`"}));
  EXPECT_EQ(r.problems[1].line, 9u);

  // Without a cited line the frontmatter estimate is kept, its thousands comma removed, but it is
  // reported.
  const Read estimate = read("market_estimate: 5,000\n", "");
  EXPECT_EQ(estimate.map.market_estimate, 5000u);
  EXPECT_EQ(estimate.messages(), std::vector<std::string>{"`market_estimate` has no cited `## Market` line"});
  // The complaint is about a line that is absent, so it carries no line number.
  EXPECT_FALSE(estimate.problems[0].line);
  // An estimate that is not a number is treated as absent, and so the missing citation is not
  // reported either.
  const Read vague = read("market_estimate: lots\n", "");
  EXPECT_FALSE(vague.map.market_estimate);
  EXPECT_TRUE(vague.problems.empty());
}

// The newest date wins whatever the order of the lines, and on equal dates the later line wins.
// The general lede and each view are tracked apart, so the newer general line does not displace
// the `network` one.
TEST(ParseMapFile, LedesKeepTheLatestLinePerView) {
  const Read r = read("",
                      "## Lede\n"
                      "- 2025-01-02 · First\n"
                      "- 2025-01-01 · Older, ignored\n"
                      "- 2025-01-02 · Second on the same day\n"
                      "- 2025-01-02 · network · We met Ana\n"
                      "- 2025-01-03 · press · We met Ana\n"
                      "- 2024-12-01 · lifelines · Long ago\n"
                      "- 2024-11-01 · lifelines · Even longer\n"
                      "- 2025-1-04 · Bad date\n"
                      "- 2025-01-05 ·   \n"
                      "- no dot\n");
  // `press` is not a view, so the line is a general lede and the word stays in its sentence. Dated
  // 2025-01-03, it beats both lines of the day before.
  EXPECT_EQ(r.map.lede, (Lede{"2025-01-03", "press · We met Ana"}));
  const std::map<std::string, Lede, std::less<>> views{{"lifelines", {"2024-12-01", "Long ago"}},
                                                       {"network", {"2025-01-02", "We met Ana"}}};
  EXPECT_EQ(r.map.view_ledes, views);
  // One each for the month without its leading zero, the blank sentence and the line without a
  // separator.
  EXPECT_EQ(r.messages(), std::vector<std::string>(3, "a lede line is `- <YYYY-MM-DD> · <one sentence>`"));

  // Checks the tie on its own, because in the text above a newer line hides which of the two
  // same-day lines won.
  const Read same = read("", "## Lede\n- 2025-01-02 · First\n- 2025-01-02 · Second\n");
  EXPECT_EQ(same.map.lede, (Lede{"2025-01-02", "Second"}));
}

// The window takes any signed whole number, negative ones included, and falls back to 90 when the
// value is not one. `none` in any case empties `shared` only when it stands alone; beside another
// entry it is kept as an ordinary value.
TEST(ParseMapFile, FrontmatterKeys) {
  struct Case {
    std::string_view keys;
    std::int64_t window;
    std::optional<std::vector<std::string>> shared;
  };
  const Case cases[] = {
      {"", 90, std::nullopt},
      {"returning_window_days: -5\n", -5, std::nullopt},
      {"returning_window_days: soon\n", 90, std::nullopt},
      {"returning_window_days: +30\n", 30, std::nullopt},
      {"shared: [none]\n", 90, std::vector<std::string>{}},
      {"shared: [None]\n", 90, std::vector<std::string>{}},
      {"shared: [/srv/a, none]\n", 90, std::vector<std::string>{"/srv/a", "none"}},
  };
  for (const auto& c : cases) {
    const Read r = read(c.keys, "");
    EXPECT_EQ(r.map.returning_window_days, c.window) << c.keys;
    // An absent key and an empty list are different results: no value against a list with nothing
    // in it.
    EXPECT_EQ(r.map.shared, c.shared) << c.keys;
  }
  const Read r = read("team: [ana, bo]\nproduct: Acme app\nrepo: ~/src/acme\nstage: seed\n", "");
  EXPECT_EQ(r.map.team, (std::vector<std::string>{"ana", "bo"}));
  EXPECT_EQ(r.map.product, "Acme app");
  EXPECT_EQ(r.map.repo, "~/src/acme");
  EXPECT_EQ(r.map.stage, "seed");
  EXPECT_EQ(r.map.name, "Acme");
  EXPECT_EQ(r.map.map, "acme");
}

// A text without frontmatter still gives a usable map: the folder name stands in for the name and
// the scheme's five rings are filled in. Both problems concern the file as a whole and so have no
// line.
TEST(ParseMapFile, WithoutFrontmatterReportsKindAndName) {
  Problems problems;
  const MapFile map =
      parse_map_file(life_map_scheme(), "home", {"Notes/tavrin/maps/home/map.md", "just text\n"}, problems);
  EXPECT_EQ(map.name, "home");
  EXPECT_EQ(map.rings.rings.size(), 5u);
  EXPECT_TRUE(map.sources.empty());
  EXPECT_EQ(problems, (Problems{{"Notes/tavrin/maps/home/map.md", std::nullopt, "no `record: map`"},
                                {"Notes/tavrin/maps/home/map.md", std::nullopt, "no `name`"}}));
}

}  // namespace
}  // namespace tavrin::decisions
