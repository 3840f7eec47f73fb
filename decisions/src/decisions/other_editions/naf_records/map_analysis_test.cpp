/*
 * Writes small maps as Markdown text, runs the whole analysis on them and compares the problems
 * found. Free functions build the text of each kind of record, the fixture stores it in an
 * in-memory snapshot under full paths, and found shortens the resulting paths for comparison. One
 * large test covers the order of the checks across records; the others cover refusals, an empty
 * team and repeated slugs. The last one bypasses the snapshot and builds the loaded map directly.
 */
#include "decisions/other_editions/naf_records/map_analysis.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

constexpr std::string_view kMap = "Notes/brimlo/maps/acme/";
constexpr std::string_view kSaidCite = " \u2014 source: said: Bo";

// With the default rest, "met" on 2025-01-01 gives "- 2025-01-01 · met · x — source: said: Bo" and
// a newline, so calls can be joined to form a log.
std::string log_line(std::string_view date, std::string_view event, std::string_view rest = "x") {
  return fmt::format("- {} \u00B7 {} \u00B7 {}{}\n", date, event, rest, kSaidCite);
}

// The closing "---" follows the keys directly, so a non-empty `keys` must end in a newline. The
// same holds for the three builders below.
std::string party_text(std::string_view keys, std::string_view log = "", std::string_view kind = "customer") {
  return fmt::format("---\nrecord: party\nkind: {}\nsector: organic\nidentity: ours\n{}---\n## Log\n{}", kind,
                     keys, log);
}
std::string deal(std::string_view keys, std::string_view log = "") {
  return fmt::format("---\nrecord: opportunity\nkind: deal\nsector: organic\n{}---\n## Log\n{}", keys, log);
}
// Adds no heading of its own: the body has to bring its sections, such as `## Links` or `##
// Pieces`.
std::string asset_text(std::string_view keys, std::string_view body = "") {
  return fmt::format("---\nrecord: asset\ntype: site\nname: A\nsector: organic\n{}---\n{}", keys, body);
}
std::string who(std::string_view keys, std::string_view body = "") {
  return fmt::format("---\nrecord: who\ntype: person\nname: W\n{}---\n{}", keys, body);
}

// A problem with its path shortened, so the expected lists stay readable.
struct Expected {
  std::string file;  // relative to the map folder, or a who path
  std::optional<std::uint64_t> line;
  std::string message;
  friend bool operator==(const Expected&, const Expected&) = default;
  // GoogleTest finds this by argument lookup and prints it when a comparison fails; "-" stands for
  // no line.
  friend void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.file << ":" << (e.line ? std::to_string(*e.line) : "-") << ": " << e.message;
  }
};

std::uint64_t line_of(std::string_view text, std::string_view needle) {
  const auto at = text.find(needle);
  EXPECT_NE(at, std::string_view::npos) << needle;
  return static_cast<std::uint64_t>(
             std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
         1;
}

class MapAnalysisTest : public ::testing::Test {
 protected:
  // Who files sit beside the maps folder, not inside one map, so they get the shorter prefix.
  void put(std::string_view path, std::string text) {
    const bool in_who = path.starts_with("who/");
    notes_.files[fmt::format("{}{}", in_who ? "Notes/brimlo/" : kMap, path)] = std::move(text);
  }
  // Reaches only files inside the map folder; a who file has to be read from notes_ by its full
  // path.
  const std::string& text(std::string_view path) { return notes_.files.at(fmt::format("{}{}", kMap, path)); }

  MapAnalysis analyse() {
    // A map file put by the test is kept. Otherwise the default gives the team ana and bo, which
    // is why the owner `zed` is refused below.
    if (!notes_.files.contains(fmt::format("{}map.md", kMap)))
      put("map.md", "---\nrecord: map\nname: Acme\nteam: [ana, bo]\nproduct: Acme\n---\n");
    const auto loaded = load_growth_map(notes_, "acme");
    EXPECT_TRUE(loaded);
    return analyse_growth_map(*loaded);
  }

  // The problems outside map.md, with paths shortened to the map folder.
  static std::vector<Expected> found(const MapAnalysis& analysis) {
    std::vector<Expected> out;
    for (const Problem& p : analysis.problems) {
      std::string_view file = p.file;
      // Matches on the ending alone, so a test record whose file name ends in "map.md" would also
      // be left out.
      if (file.ends_with("map.md")) continue;
      // "Notes/brimlo/maps/acme/parties/ana.md" becomes "parties/ana.md" here. A who path does not
      // match this prefix and loses the 13 characters of "Notes/brimlo/" in the next step instead.
      if (file.starts_with(kMap)) file.remove_prefix(kMap.size());
      if (file.starts_with("Notes/brimlo/")) file.remove_prefix(13);
      out.push_back({std::string(file), p.line, p.message});
    }
    return out;
  }

  NotesSnapshot notes_;
};

// Each record is there to set off particular checks or to show that a valid form stays silent, so
// changing one can alter findings on others.
TEST_F(MapAnalysisTest, ChecksRunInOrderAcrossAllRecords) {
  // The `do_not_contact` date covers the decline in ana's party file, so that party is reported
  // only for its owner.
  put("who/ana.md",
      who("do_not_contact: 2025-01-01\n",
          fmt::format("## Connections\n- bo \u00B7 LinkedIn \u00B7 2nd via ghost{}\n", kSaidCite)));
  // A via may name a party that is no asset (bob) but, on a tally, only an asset.
  put("parties/ana.md",
      party_text("who: ana\nowner: zed\n",
                 log_line("2025-01-01", "declined") + log_line("2025-01-02", "met", "x \u00B7 via bob")));
  // With no who file, bob gets both the missing file and the uncovered refusal. Being a partner,
  // he also gets one finding for each `referred` line. The vias to blog and ana resolve; only
  // `nowhere` fails.
  put("parties/bob.md", party_text("who: bob\n",
                                   log_line("2025-01-01", "declined") +
                                       log_line("2025-01-02", "referred", "x \u00B7 via blog") +
                                       log_line("2025-01-03", "referred", "x \u00B7 via ana") +
                                       log_line("2025-01-04", "met", "x \u00B7 via nowhere"),
                                   "partner"));
  // The deal names itself as parent and gives no status, yet its refusal is expected in the list,
  // so a missing status counts as open.
  put("opportunities/deal.md", deal("part_of: deal\nparties: [ana, carl]\n",
                                    log_line("2025-01-01", "unsubscribed", "x \u00B7 via ghost")));
  // Has a decline as well, but `status: won` keeps it silent, and its parent is a real other deal.
  put("opportunities/sub.md", deal("part_of: deal\nstatus: won\n", log_line("2025-01-01", "declined")));
  // Shares its slug with a party, which makes `via ana` ambiguous.
  put("assets/ana.md", asset_text("kind: place\n"));
  // Of the three links only `ghost-asset` is reported: `product` needs no record and `post` is
  // defined below. The Pieces section is allowed because this is a place.
  put("assets/blog.md",
      asset_text(
          "kind: place\nowner: zed\n",
          fmt::format("## Links\n- product{0}\n- ghost-asset{0}\n- post{0}\n## Pieces\n- 4 \u00B7 posts{0}\n",
                      kSaidCite)));
  put("assets/home.md", asset_text("kind: place\npart_of: blog\n"));
  put("assets/lost.md", asset_text("kind: piece\npart_of: nothing-here\n"));
  // The unknown kind is reported when the record is read, so it comes before the findings of every
  // asset check, even those on ana and blog.
  put("assets/odd.md",
      asset_text("kind: thing\npart_of: blog\n", fmt::format("## Pieces\n- 4 \u00B7 posts{}\n", kSaidCite)));
  put("assets/orphan.md", asset_text("kind: piece\n"));
  put("assets/post.md",
      asset_text("kind: piece\npart_of: blog\n", fmt::format("## Pieces\n- 4 \u00B7 posts{}\n", kSaidCite)));
  // Its parent exists but is itself a piece, which gives a different message from a missing
  // parent.
  put("assets/reply.md", asset_text("kind: piece\npart_of: post\n"));
  put("assets/under-odd.md", asset_text("kind: piece\npart_of: odd\n"));
  put("tallies.md",
      fmt::format(
          "---\nrecord: tallies\n---\n- 2025-02-01 \u00B7 organic \u00B7 Touched \u00B7 12 \u00B7 readers "
          "\u00B7 via blog{0}\n- 2025-02-01 \u00B7 organic \u00B7 Touched \u00B7 3 \u00B7 readers "
          "\u00B7 via bob{0}\n",
          kSaidCite));
  const MapAnalysis analysis = analyse();

  const std::string& bob = text("parties/bob.md");
  const std::vector<Expected> want{
      {"who/ana.md", line_of(notes_.files.at("Notes/brimlo/who/ana.md"), "ghost"),
       "`via ghost` has no who/ghost.md"},
      {"parties/ana.md", std::nullopt, "`owner: zed` is not in the map's team"},
      {"parties/bob.md", std::nullopt, "`who: bob` has no who/bob.md"},
      {"parties/bob.md", std::nullopt,
       "they said no, and there is no `not_now` here or `do_not_contact` on their who/ file"},
      {"parties/bob.md", line_of(bob, "2025-01-02"),
       "a partner's introduction is `introduced` (ring 4); `referred` (ring 8) is for someone who used the "
       "product"},
      {"parties/bob.md", line_of(bob, "2025-01-03"),
       "a partner's introduction is `introduced` (ring 4); `referred` (ring 8) is for someone who used the "
       "product"},
      {"opportunities/deal.md", std::nullopt,
       "a no to this deal: set `status: lost` (a no to the person is `not_now` on their party)"},
      {"opportunities/deal.md", std::nullopt, "`part_of: deal` names no other opportunity on this map"},
      {"opportunities/deal.md", std::nullopt, "lists `carl`, which has no party file on this map"},
      {"assets/odd.md", std::nullopt, "`kind: thing` is not one of place, piece"},
      {"assets/ana.md", std::nullopt, "`ana` is both an asset and a party: `via ana` cannot tell which"},
      {"assets/blog.md", std::nullopt, "`owner: zed` is not in the map's team"},
      {"assets/blog.md", line_of(text("assets/blog.md"), "ghost-asset"),
       "links to `ghost-asset`, which has no assets/ghost-asset.md (or `product`)"},
      {"assets/home.md", std::nullopt, "a place is not `part_of` anything"},
      {"assets/lost.md", std::nullopt, "`part_of: nothing-here` has no assets/nothing-here.md"},
      {"assets/odd.md", std::nullopt, "only a place has `## Pieces`"},
      {"assets/orphan.md", std::nullopt, "a piece needs `part_of: <place>`"},
      {"assets/post.md", std::nullopt, "only a place has `## Pieces`"},
      {"assets/reply.md", std::nullopt, "`part_of: post` is a piece, not a place"},
      {"assets/under-odd.md", std::nullopt, "`part_of: odd` is a piece, not a place"},
      {"parties/bob.md", line_of(bob, "2025-01-04"),
       "`via nowhere` names no asset or party on this map: the line counts, without the edge"},
      {"opportunities/deal.md", line_of(text("opportunities/deal.md"), "2025-01-01"),
       "`via ghost` names no asset or party on this map: the line counts, without the edge"},
      {"tallies.md", 5, "`via bob` names no asset on this map: the count stands, without the edge"},
  };
  // Compares whole lists, so order counts: connections, parties, deals, reading of assets, asset
  // checks, log vias and then tallies.
  EXPECT_EQ(found(analysis), want);
  // Records with problems are still kept in the result: all nine assets are there, the one with
  // the unknown kind included.
  EXPECT_EQ(analysis.parties.size(), 2u);
  EXPECT_EQ(analysis.opportunities.size(), 2u);
  EXPECT_EQ(analysis.assets.size(), 9u);
  EXPECT_EQ(analysis.tallies.size(), 2u);
  EXPECT_EQ(analysis.who.size(), 1u);
}

// Each case has one party whose log holds an unsubscribe; only the who file and the party's own
// keys vary.
TEST_F(MapAnalysisTest, ARefusalNeedsNotNowOrAValidDoNotContact) {
  struct Case {
    std::string_view name;
    std::optional<std::string> who_keys;  // none: no who file
    std::string party_keys;
    std::vector<std::string> problems;
  };
  const std::string refusal =
      "they said no, and there is no `not_now` here or `do_not_contact` on their who/ file";
  // A value that is not a date, such as `yes`, gives its own problem and does not cover the
  // refusal. With `not_now` on the party, the bad value `never` is still reported but the refusal
  // is settled.
  const Case cases[] = {
      {"do_not_contact date", "do_not_contact: 2025-01-01\n", "", {}},
      {"do_not_contact word",
       "do_not_contact: yes\n",
       "",
       {"`do_not_contact: yes` is not YYYY-MM-DD", refusal}},
      {"no do_not_contact", "", "", {refusal}},
      {"not_now",
       "do_not_contact: never\n",
       "not_now: 2025-06-01\n",
       {"`do_not_contact: never` is not YYYY-MM-DD"}},
      {"no who file", std::nullopt, "", {"`who: ada` has no who/ada.md", refusal}},
      {"no who file, not_now", std::nullopt, "not_now: 2025-06-01\n", {"`who: ada` has no who/ada.md"}},
  };
  for (const auto& c : cases) {
    // The fixture lasts for the whole loop, so files of the previous case must go; analyse then
    // puts the default map file back.
    notes_.files.clear();
    // An empty string still writes a who file, only without `do_not_contact`; nullopt writes none
    // and adds the missing file problem.
    if (c.who_keys) put("who/ada.md", who(*c.who_keys));
    put("parties/ada.md", party_text("who: ada\n" + c.party_keys, log_line("2025-01-01", "unsubscribed")));
    std::vector<std::string> got;
    for (const auto& p : found(analyse())) got.push_back(p.message);
    EXPECT_EQ(got, c.problems) << c.name;
  }
}

TEST_F(MapAnalysisTest, AnEmptyTeamAcceptsEveryOwner) {
  // Put before analyse runs, so the default map file with its team is not used. Both owner checks,
  // on the party and on the asset, must then stay silent.
  put("map.md", "---\nrecord: map\nname: Acme\n---\n");
  put("parties/ada.md", party_text("who: ada\nowner: anyone\n"));
  put("who/ada.md", who(""));
  put("assets/blog.md", asset_text("kind: place\nowner: anyone\n"));
  EXPECT_TRUE(found(analyse()).empty());
}

TEST_F(MapAnalysisTest, LaterDuplicatesWinLookups) {
  // A snapshot holds one file per path, so records sharing a slug are handed in by hand.
  LoadedMap map;
  map.map = "acme";
  map.map_file = {"Notes/brimlo/maps/acme/map.md", "---\nrecord: map\nname: Acme\n---\n"};
  // Both paths give the slug ada. Only the second record has `do_not_contact`, so the decline
  // below would be reported if the first one won.
  map.who = {{"Notes/brimlo/who/ada.md", who("")},
             {"Notes/brimlo/x/ada.md", who("do_not_contact: 2025-01-01\n")}};
  map.parties = {{"Notes/brimlo/maps/acme/parties/ada.md",
                  party_text("who: ada\n", log_line("2025-01-01", "declined"))}};
  // Blog's parent x is a piece in the first x record and a place in the second, so blog passes
  // only if the later one answers the lookup. The first x is still checked as a record, and its
  // parent blog is a piece, which leaves one finding.
  map.assets = {{"Notes/brimlo/maps/acme/assets/blog.md", asset_text("kind: piece\npart_of: x\n")},
                {"Notes/brimlo/maps/acme/assets/x.md", asset_text("kind: piece\npart_of: blog\n")},
                {"Notes/brimlo/maps/acme/other/x.md", asset_text("kind: place\n")}};
  const MapAnalysis analysis = analyse_growth_map(map);
  ASSERT_EQ(analysis.who.size(), 1u);
  EXPECT_EQ(analysis.who.at("ada").file, "Notes/brimlo/x/ada.md");
  std::vector<std::string> got;
  for (const Expected& p : found(analysis)) got.push_back(p.file + ": " + p.message);
  // The later x (a place) answers for blog; the refusal is covered by the later who file.
  EXPECT_EQ(got, (std::vector<std::string>{"assets/x.md: `part_of: blog` is a piece, not a place"}));
}

}  // namespace
}  // namespace tavrin::decisions
