/*
 * Tests the asset reader from its smallest parts up: single link and count items, then whole files
 * with their line numbers and problems, then the date questions on a log built by hand. Expected
 * problems are compared as full sentences and in order, so a change of wording or of reading order
 * shows up here.
 */
#include "decisions/other_editions/naf_records/asset_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

using record_tests::dated;
using record_tests::messages;

constexpr std::string_view kPath = "Notes/brimlo/maps/acme/assets/blog.md";
// A citation that parses, added to items so that a refusal comes from the part under test.
constexpr std::string_view kCite = " \u2014 source: analytics: blog (read 2025-02-02)";
// The sentence is repeated here because the reader's own constant is private to its source file;
// the two must be changed together.
constexpr std::string_view kLinkShape =
    "a link is `- <asset> [\u00B7 <n> followed \u00B7 <from>..<to>] \u2014 source: \u2026`";

RecordText asset(std::string_view frontmatter, std::string_view body = "") {
  return {std::string(kPath),
          fmt::format("---\nrecord: asset\nkind: place\ntype: site\nname: Blog\nsector: organic\n{}---\n{}",
                      frontmatter, body)};
}

TEST(AssetLink, ReadsTheLinkGrammar) {
  struct Case {
    std::string item;
    std::optional<std::uint64_t> followed;
    std::optional<DateWindow> window;
    std::string error;
  };
  // An empty error marks an item that must parse. The accepted ones cover a bare link, digits
  // grouped by comma, space or underscore, a leading plus, spaces around the two dots and a window
  // of one day. The refused ones break one rule each: a missing window, a wrong word, a negative
  // or absent count, half a window, reversed or unreadable dates and too many pieces.
  const Case cases[] = {
      {"newsletter", std::nullopt, std::nullopt, ""},
      {"newsletter \u00B7 1,250 followed \u00B7 2025-01-01..2025-03-01", 1250,
       DateWindow{"2025-01-01", "2025-03-01"}, ""},
      {"newsletter \u00B7 1 250 followed \u00B7 2025-01-01 .. 2025-01-01", 1250,
       DateWindow{"2025-01-01", "2025-01-01"}, ""},
      {"newsletter \u00B7 +1_250 followed \u00B7 2025-01-01..2025-01-02", 1250,
       DateWindow{"2025-01-01", "2025-01-02"}, ""},
      {"newsletter \u00B7 12 followed", std::nullopt, std::nullopt, std::string(kLinkShape)},
      {"newsletter \u00B7 12 followers \u00B7 2025-01-01..2025-01-02", std::nullopt, std::nullopt,
       std::string(kLinkShape)},
      {"newsletter \u00B7 -3 followed \u00B7 2025-01-01..2025-01-02", std::nullopt, std::nullopt,
       std::string(kLinkShape)},
      {"newsletter \u00B7 followed \u00B7 2025-01-01..2025-01-02", std::nullopt, std::nullopt,
       std::string(kLinkShape)},
      {"newsletter \u00B7 12 followed \u00B7 2025-01-01", std::nullopt, std::nullopt,
       std::string(kLinkShape)},
      {"newsletter \u00B7 12 followed \u00B7 2025-03-01..2025-01-01", std::nullopt, std::nullopt,
       "`2025-03-01..2025-01-01` is not a `<from>..<to>` date window"},
      {"newsletter \u00B7 12 followed \u00B7 2025-03-01..soon", std::nullopt, std::nullopt,
       "`2025-03-01..soon` is not a `<from>..<to>` date window"},
      {"a \u00B7 b \u00B7 c \u00B7 d", std::nullopt, std::nullopt, std::string(kLinkShape)},
  };
  for (const auto& c : cases) {
    const auto got = parse_asset_link(c.item + std::string(kCite));
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.item;
      EXPECT_EQ(got.error().to_string(), c.error) << c.item;
      // A refused item has no value to look at, so the checks below are for accepted ones.
      continue;
    }
    ASSERT_TRUE(got) << c.item << ": " << got.error().to_string();
    EXPECT_EQ(got->asset, "newsletter");
    EXPECT_EQ(got->followed, c.followed) << c.item;
    EXPECT_EQ(got->window, c.window) << c.item;
  }
  EXPECT_EQ(parse_asset_link("newsletter").error().to_string(),
            "no `\u2014 source:`: a link cites where it was seen or counted");
  // The citation's own error must come through unchanged, so it is compared with what the citation
  // parser says, not with a copied sentence.
  EXPECT_EQ(parse_asset_link("newsletter \u2014 source: nowhere").error().to_string(),
            parse_citation("nowhere").error().to_string());
}

TEST(PiecesCount, ReadsCountAndWhat) {
  // The second middle dot belongs to the description, as only the first one separates it from the
  // count.
  const auto good = parse_pieces_count("1_250 \u00B7 posts \u00B7 so far" + std::string(kCite));
  ASSERT_TRUE(good) << good.error().to_string();
  EXPECT_EQ(good->count, 1250u);
  EXPECT_EQ(good->what, "posts \u00B7 so far");
  EXPECT_EQ(parse_pieces_count("-3 \u00B7 posts" + std::string(kCite)).error().to_string(),
            "`-3` is not a count");
  EXPECT_EQ(parse_pieces_count("12 posts" + std::string(kCite)).error().to_string(),
            "a count line is `- <n> \u00B7 <what> \u2014 source: \u2026`");
  EXPECT_EQ(parse_pieces_count("12 \u00B7 posts").error().to_string(), "no `\u2014 source:`");
}

TEST(AssetRecord, ReadsSectionsWithLineNumbers) {
  Problems problems;
  const AssetRecord a = parse_asset_record(
      asset("url: https://acme.example\nplanned: 2025-05-01\npart_of: none\nowner: bo\n",
            fmt::format(
                "## Links\n- newsletter{0}\n* ignored{0}\n- x \u00B7 12 followers{0}\n"
                "## Pieces\n- 40 \u00B7 posts{0}\n- 41 \u00B7 posts{0}\n"
                "## Log\n- 2025-02-01 \u00B7 launched \u00B7 site{0}\n- 2025-02-02 \u00B7 met \u00B7 x{0}\n",
                kCite)),
      problems);
  EXPECT_EQ(a.slug, "blog");
  EXPECT_EQ(a.name, "Blog");
  EXPECT_EQ(a.kind, "place");
  EXPECT_EQ(a.type, "site");
  EXPECT_EQ(a.sector, "organic");
  EXPECT_TRUE(a.owned);
  EXPECT_EQ(a.url, "https://acme.example");
  EXPECT_EQ(a.planned, "2025-05-01");
  // The word "none" is kept as plain text; the reader does not turn it into a missing value.
  EXPECT_EQ(a.part_of, "none");
  EXPECT_EQ(a.owner, "bo");
  // Of three lines under Links one is kept: the "*" line is passed over without a problem, and the
  // "followers" line is reported.
  ASSERT_EQ(a.links.size(), 1u);
  EXPECT_EQ(a.links[0].line, 13u);
  ASSERT_TRUE(a.pieces);
  // The first pieces line stays, and the second with 41 is only reported.
  EXPECT_EQ(a.pieces->count, 40u);
  EXPECT_EQ(a.pieces->line, 17u);
  ASSERT_EQ(a.log.size(), 1u);
  EXPECT_EQ(a.log[0].event, "launched");
  std::vector<std::pair<std::uint64_t, std::string>> got;
  // A problem without a line would show as 0, which no real line number uses.
  for (const auto& p : problems) got.emplace_back(p.line.value_or(0), p.message);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{
                     {15, std::string(kLinkShape)},
                     {18, "one pieces line per place; this one is ignored"},
                     {21, "unknown event `met`: it moves nothing"}}));
}

TEST(AssetRecord, KeysFallBackWithProblemsInOrder) {
  Problems problems;
  const AssetRecord bare =
      parse_asset_record({"a/assets/post.md", "---\nowned: maybe\nplanned: May\n---\n"}, problems);
  // With no name key, the name comes from the file name without its extension.
  EXPECT_EQ(bare.name, "post");
  EXPECT_EQ(bare.kind, "unknown");
  EXPECT_EQ(bare.type, "unknown");
  EXPECT_EQ(bare.sector, "unknown");
  EXPECT_TRUE(bare.owned);
  // The order follows the reader's steps: the record kind and the listed keys first, then
  // ownership, name, sector and the planned date.
  EXPECT_EQ(
      messages(problems),
      (std::vector<std::string>{"no `record: asset`", "no `kind`", "no `type`", "`owned: maybe` is yes or no",
                                "no `name`", "no `sector`", "`planned: May` is not YYYY-MM-DD"}));
  struct Case {
    std::string_view owned;
    bool want;
  };
  // Ownership words are read without regard to case, and none of these four may leave a problem.
  for (const Case c : {Case{"YES", true}, Case{"False", false}, Case{"no", false}, Case{"true", true}}) {
    problems.clear();
    EXPECT_EQ(parse_asset_record(asset(fmt::format("owned: {}\n", c.owned)), problems).owned, c.want)
        << c.owned;
    EXPECT_TRUE(problems.empty()) << c.owned;
  }
  problems.clear();
  // Listed words are matched with case, so "Post" is refused although "post" is a type. The sector
  // "Brand" is an old word: it is still read, as "audience", with a problem that names the new
  // one.
  const AssetRecord brand = parse_asset_record(
      {"a/assets/x.md", "---\nrecord: asset\nkind: thing\ntype: Post\nname: X\nsector: Brand\n---\n"},
      problems);
  EXPECT_EQ(brand.sector, "audience");
  EXPECT_EQ(messages(problems),
            (std::vector<std::string>{
                "`kind: thing` is not one of place, piece",
                "`type: Post` is not one of site, newsletter, account, community, page, post, "
                "issue, ad, placement, event, video",
                "`sector: Brand` is now `audience`"}));
}

TEST(AssetRecord, EndedOnYieldsToALaterLaunch) {
  AssetRecord a;
  // The dates are out of order on purpose, so taking the last matching line instead of the latest
  // date would fail.
  a.log.push_back(dated("2025-02-01", "ended"));
  a.log.push_back(dated("2025-03-01", "launched"));
  a.log.push_back(dated("2025-01-01", "archived"));
  struct Case {
    std::string_view day;
    std::optional<std::string> ended;
    std::optional<std::string> launched;
  };
  // The days walk back through the log. From 2025-03-01 on, the launch cancels the end; between
  // the end and the launch, the end of 2025-02-01 holds, its own day included; before that the
  // archived date answers, and before 2025-01-01 nothing does.
  const Case cases[] = {
      {"2025-04-01", std::nullopt, "2025-03-01"}, {"2025-03-01", std::nullopt, "2025-03-01"},
      {"2025-02-15", "2025-02-01", std::nullopt}, {"2025-02-01", "2025-02-01", std::nullopt},
      {"2025-01-15", "2025-01-01", std::nullopt}, {"2024-12-31", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_ended_on(a, c.day), c.ended) << c.day;
    EXPECT_EQ(asset_last_launched_on(a, c.day), c.launched) << c.day;
  }
}

}  // namespace
}  // namespace tavrin::decisions
