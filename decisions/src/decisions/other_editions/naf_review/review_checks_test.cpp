/*
 * Runs the review checks on small hand-built maps and cards and compares the exact sentence or
 * value that comes back, so a change of wording fails here just as a change of rule does. The map
 * tests add parties, who records or assets to a growth analysis of their own, so nothing carries
 * over from one test to the next. Dates are passed in as fixed texts, which keeps the limits
 * around "today" the same on whatever day the tests run.
 */
#include "decisions/other_editions/naf_review/review_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_screen_test_support.h"

namespace tavrin::decisions {
namespace {

using namespace screen_tests;

// A card of frontmatter lines and a short body.
std::string card_of(std::string_view frontmatter) {
  // The lines passed in must end in a line feed, because the closing marker follows them directly;
  // without it the marker would be joined to the last value.
  return fmt::format("---\n{}---\nHello\n", frontmatter);
}

TEST(ReviewRecordKind, ExactValuesOnly) {
  // Quotes around a value are not part of it, so `"draft"` reads as draft, while a capital letter
  // or a hyphen in place of the underscore gives none. A card with no `record` at all gives none
  // too, rather than an error.
  const std::pair<std::string_view, ReviewRecordKind> cases[] = {
      {"record: draft\n", ReviewRecordKind::draft},         {"record: booking\n", ReviewRecordKind::booking},
      {"record: crm_write\n", ReviewRecordKind::crm_write}, {"record: \"draft\"\n", ReviewRecordKind::draft},
      {"record: Draft\n", ReviewRecordKind::none},          {"record: crm-write\n", ReviewRecordKind::none},
      {"channel: post\n", ReviewRecordKind::none},
  };
  for (const auto& [frontmatter, kind] : cases)
    EXPECT_EQ(review_record_kind(card_of(frontmatter)), kind) << frontmatter;
  // The key counts only inside frontmatter: the same line without the `---` markers around it is
  // plain text.
  EXPECT_EQ(review_record_kind("record: draft\n"), ReviewRecordKind::none);
}

TEST(RecordSubject, PartyOrAssetButNotBoth) {
  using K = RecordSubject::Kind;
  const std::string neither =
      "the record names no `party:` (a message) or `asset:` (a listing, post or campaign)";
  const std::string both = "the record names both `party:` and `asset:`; a draft is for one";
  struct Case {
    std::string_view frontmatter;
    Result<RecordSubject> subject;
  };
  // A value of blanks counts as absent, so `asset: "  "` next to a party is no conflict, and a
  // blank party alone is a card that names neither. That test does not alter what is returned: `"
  // ana "` comes back with its blanks, so a later lookup gets the slug as it was typed.
  const Case cases[] = {
      {"party: ana\n", RecordSubject{K::party, "ana"}},
      {"asset: spring-ad\n", RecordSubject{K::asset, "spring-ad"}},
      {"party: ana\nasset: \"  \"\n", RecordSubject{K::party, "ana"}},
      {"party: \" ana \"\n", RecordSubject{K::party, " ana "}},
      {"party: ana\nasset: spring-ad\n", fail(ErrorKind::malformed, both)},
      {"party: \" \"\n", fail(ErrorKind::malformed, neither)},
      {"record: draft\n", fail(ErrorKind::malformed, neither)},
  };
  for (const Case& c : cases) EXPECT_EQ(record_subject(card_of(c.frontmatter)), c.subject) << c.frontmatter;
}

TEST(CheckMessageParty, RefusalsInOrder) {
  MapAnalysis a = growth_analysis();
  add_who(a, "ana");
  add_party(a, "ana");
  // The who record and the party have different slugs here, so that the expected sentence shows
  // which of them is named: `bo-who`, the one that carries the do_not_contact date.
  add_who(a, "bo-who").do_not_contact = "2025-01-01";
  add_party(a, "bo").who = "bo-who";
  add_party(a, "cy", {log("2025-03-01", "declined")});
  // `di` and `ed` have the same declined line as `cy` and differ only in their not_now date. On
  // 2025-06-01 the date of `di` still lies ahead, so the sentence gives that date instead of the
  // plain no; the date of `ed` has passed, and the old no does not stop the message any more.
  add_party(a, "di", {log("2025-03-01", "declined")}).not_now = "2025-09-01";
  add_party(a, "ed", {log("2025-03-01", "declined")}).not_now = "2025-05-01";
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"ana", std::nullopt},
      {"nobody", "no party `nobody` on this map"},
      {"bo", "`bo-who` is do_not_contact"},
      {"cy", "`cy` said no, and nothing since has reopened it"},
      {"di", "`di` said not now, until 2025-09-01"},
      {"ed", std::nullopt},
  };
  for (const auto& [party, message] : cases)
    EXPECT_EQ(check_message_party(a, party, "2025-06-01"), message) << party;
}

TEST(CheckFirstTouch, NeedsBusinessCaseBeforeAnyContact) {
  MapAnalysis a = growth_analysis();
  add_party(a, "new");
  add_party(a, "argued").business_case.push_back(BusinessCaseLine{"needs us", true, std::nullopt, 9});
  add_party(a, "met", {log("2025-03-01", "met")});
  // A log line alone is not a contact: `note` leaves the party at its first touch, so the business
  // case is still asked for, while `met` above lifts the demand even though that party has no
  // business case.
  add_party(a, "noted", {log("2025-03-01", "note")});
  // The unknown `nobody` passes here because this check speaks only about parties on the map;
  // check_message_party is the one that refuses it.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"new",
       "a first touch to `new` needs a `## Business case` on its party file first (growth-research writes "
       "it)"},
      {"noted",
       "a first touch to `noted` needs a `## Business case` on its party file first (growth-research writes "
       "it)"},
      {"argued", std::nullopt},
      {"met", std::nullopt},
      {"nobody", std::nullopt},
  };
  for (const auto& [party, message] : cases) EXPECT_EQ(check_first_touch(a, party), message) << party;
}

TEST(PartyOrganisation, OrganisationNeedsDomainOrMarketAndRegistry) {
  MapAnalysis a = growth_analysis();
  // Each returned reference is filled in before the next record is added, so the setup does not
  // rely on a reference outliving a later insertion.
  WhoRecord& acme = add_who(a, "acme");
  acme.domain = "acme.se";
  add_party(a, "acme");
  add_who(a, "ana", "acme");
  add_party(a, "ana");
  add_who(a, "lone", "");
  // Makes the organisation absent instead of an empty text, so this case is a person who names
  // none.
  a.who["lone"].organisation.reset();
  add_party(a, "lone");
  // This person names an organisation that has no who record on the map, which gives none just as
  // naming no organisation does.
  add_who(a, "orphan", "gone");
  add_party(a, "orphan");
  WhoRecord& shop = add_who(a, "shop");
  // A market alone does not identify an organisation, so `shop` gives none; `firm` below has the
  // same market and a registry id as well, and that pair is enough without a domain.
  shop.market = "se";
  add_party(a, "shop");
  WhoRecord& firm = add_who(a, "firm");
  firm.market = "se";
  firm.registry_id = "556677-8899";
  add_party(a, "firm");
  // The party is on the map but the who record it points to is not, so the lookup has to end in
  // none at that step.
  add_party(a, "unfiled").who = "missing";

  // Expected twice: for the party `acme` itself, and for `ana`, who reaches it through the
  // organisation named in her who record.
  const PartyOrganisation acme_org{"Name of acme", "acme.se", std::nullopt, std::nullopt};
  const std::pair<std::string_view, std::optional<PartyOrganisation>> cases[] = {
      {"acme", acme_org},
      {"ana", acme_org},
      {"firm", PartyOrganisation{"Name of firm", std::nullopt, "se", "556677-8899"}},
      {"lone", std::nullopt},
      {"orphan", std::nullopt},
      {"shop", std::nullopt},
      {"unfiled", std::nullopt},
      {"nobody", std::nullopt},
  };
  for (const auto& [party, organisation] : cases)
    EXPECT_EQ(party_organisation(a, party), organisation) << party;
}

// The returned reference points into the list of assets, so do not keep it across another add,
// which may move the records. Only the slug, sector and log vary between the cases; kind and type
// are fixed.
AssetRecord& add_asset(MapAnalysis& a, std::string slug, std::string sector,
                       std::vector<LogLine> lines = {}) {
  AssetRecord asset;
  // Has to come before the slug is moved into the record below, or the path would be built from a
  // moved-from string.
  asset.file = "Notes/brimlo/maps/acme/assets/" + slug + ".md";
  asset.slug = std::move(slug);
  asset.kind = "piece";
  asset.type = "ad";
  asset.sector = std::move(sector);
  asset.log = std::move(lines);
  a.assets.push_back(std::move(asset));
  return a.assets.back();
}

TEST(CheckAssetDraft, ChannelAssetLiveAndCampaignRules) {
  MapAnalysis a = growth_analysis();
  add_asset(a, "spring", "paid");
  add_asset(a, "blog", "organic");
  // These two assets differ by one day around the 2025-06-01 used as today: a launch dated today
  // already makes the asset live, one dated tomorrow does not.
  add_asset(a, "live-today", "paid", {log("2025-06-01", "launched")});
  add_asset(a, "live-tomorrow", "paid", {log("2025-06-02", "launched")});
  // Passes the check as it stands, so a case that changes one key through `with` can fail only
  // because of that key.
  const std::string good =
      "channel: campaign\nplatform: Meta\naudience: parents\nbudget_amount: 500\nbudget_currency: SEK\n"
      "budget_per: total\nbudget_days: 14\nlanding: https://acme.se/spring\n";
  // The good campaign with one key's line replaced (or removed, with an empty replacement).
  auto with = [&](std::string_view key, std::string_view line) {
    // Copies the campaign line by line and swaps the line that starts with the key and its colon.
    // A replacement must bring its own line feed, or the next key would run on behind it.
    std::string out;
    for (std::string_view rest = good; !rest.empty();) {
      // Relies on the campaign text ending in a line feed. Without one the last search would give
      // npos, `feed + 1` would wrap to zero, nothing would be removed from `rest` and the loop
      // would not end.
      const std::size_t feed = rest.find('\n');
      const std::string_view l = rest.substr(0, feed + 1);
      out += l.starts_with(fmt::format("{}:", key)) ? std::string(line) : std::string(l);
      rest.remove_prefix(feed + 1);
    }
    return out;
  };
  const std::string live =
      "`live-today` is already live (since 2025-06-01); a live listing, post or campaign is never changed by "
      "the agent";
  struct Case {
    std::string name;
    std::string frontmatter;
    std::string_view asset;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"a good campaign", good, "spring", std::nullopt},
      {"a post needs no campaign keys", "channel: post\n", "blog", std::nullopt},
      {"a listing", "channel: listing\n", "spring", std::nullopt},
      {"no channel", "record: draft\n", "spring",
       "a draft for an asset has `channel:` listing, post or campaign, not ``"},
      {"a message channel", "channel: message\n", "spring",
       "a draft for an asset has `channel:` listing, post or campaign, not `message`"},
      {"no such asset", "channel: post\n", "gone",
       "no asset `gone` on this map: write it first, with `planned:`"},
      {"launched today", "channel: post\n", "live-today", live},
      {"launched tomorrow", "channel: post\n", "live-tomorrow", std::nullopt},
      {"a bare campaign for an organic asset names only the sector", "channel: campaign\n", "blog",
       "a campaign's asset is in the paid sector; `blog` is `organic`"},
      {"a bare campaign", "channel: campaign\n", "spring",
       "the campaign has no platform, audience, budget_amount, budget_currency, budget_per, landing"},
      {"a blank audience", with("audience", "audience: \"  \"\n"), "spring", "the campaign has no audience"},
      {"weekly", with("budget_per", "budget_per: weekly\n"), "spring",
       "`budget_per` is month or total, not `weekly`"},
      {"month without days", with("budget_per", "budget_per: month\n") + "", "spring", std::nullopt},
      {"total without days", with("budget_days", ""), "spring", "a total budget needs `budget_days`"},
      {"total with zero days", with("budget_days", "budget_days: 0\n"), "spring", std::nullopt},
      {"total with +7 days", with("budget_days", "budget_days: +7\n"), "spring", std::nullopt},
      {"days beyond 32 bits", with("budget_days", "budget_days: 4294967296\n"), "spring",
       "a total budget needs `budget_days`"},
      {"negative days", with("budget_days", "budget_days: -1\n"), "spring",
       "a total budget needs `budget_days`"},
      {"amount zero", with("budget_amount", "budget_amount: 0\n"), "spring",
       "`budget_amount` is not a positive number"},
      {"amount of letters", with("budget_amount", "budget_amount: lots\n"), "spring",
       "`budget_amount` is not a positive number"},
      {"amount nan", with("budget_amount", "budget_amount: nan\n"), "spring",
       "`budget_amount` is not a positive number"},
      {"amount 12.5", with("budget_amount", "budget_amount: \" 12.5 \"\n"), "spring", std::nullopt},
      {"a landing to build", with("landing", "landing: acme.se/spring\n"), "spring",
       "`landing` is the address of a page that exists; a page to build is a separate move"},
      {"a landing in capitals", with("landing", "landing: HTTPS://acme.se\n"), "spring",
       "`landing` is the address of a page that exists; a page to build is a separate move"},
      {"plain http", with("landing", "landing: http://acme.se\n"), "spring", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_asset_draft(a, card_of(c.frontmatter), c.asset, "2025-06-01"), c.message) << c.name;
}

TEST(ParsePositiveNumber, DecimalNotationTrimmed) {
  // The sign is not judged here: -2 and 0 read as numbers, and it is the asset check that refuses
  // an amount of 0. The whole trimmed text has to be the number, so `5 SEK` and the decimal comma
  // in `1,5` give none instead of the 5 or 1 they start with.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"500", 500.0},
      {" 12.5\t", 12.5},
      {"+3", 3.0},
      {"-2", -2.0},
      {"1e3", 1000.0},
      {"0", 0.0},
      {"lots", std::nullopt},
      {"1,5", std::nullopt},
      {"", std::nullopt},
      {"5 SEK", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(parse_positive_number(text), number) << text;
}

}  // namespace
}  // namespace tavrin::decisions
