/*
 * Decides whether a draft, booking or CRM record may go ahead, from the card's keys and the
 * analysed map. The check functions share one convention: no value means no objection, and a
 * string is the sentence that refuses, for the first fault met. Parties and assets are looked up
 * by slug, and a party leads on to its who record, which may be absent. Nothing here changes the
 * map, and the current day is passed in by the caller.
 */
#include "decisions/other_editions/naf_review/review_checks.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_board.h"
#include "decisions/other_editions/naf_records/map_number.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The value of `key` unless it is absent or blank; the value itself is kept as read.
std::optional<std::string> named(std::string_view text, std::string_view key) {
  auto value = card_frontmatter_value(text, key);
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

// The pointer refers into `analysis` and holds only as long as that list is left alone. Should a
// slug occur twice, the first record is taken.
const PartyRecord* find_party(const MapAnalysis& analysis, std::string_view slug) {
  for (const PartyRecord& p : analysis.parties)
    if (p.slug == slug) return &p;
  return nullptr;
}

const AssetRecord* find_asset(const MapAnalysis& analysis, std::string_view slug) {
  for (const AssetRecord& a : analysis.assets)
    if (a.slug == slug) return &a;
  return nullptr;
}

const WhoRecord* find_who(const MapAnalysis& analysis, std::string_view slug) {
  auto it = analysis.who.find(slug);
  return it == analysis.who.end() ? nullptr : &it->second;
}

// The campaign keys a paid campaign must carry, in the order a missing one is named.
constexpr std::array<std::string_view, 6> kCampaignKeys{"platform",        "audience",   "budget_amount",
                                                        "budget_currency", "budget_per", "landing"};

// The order matters: the check for missing keys comes before the lines that dereference
// `budget_per`, `budget_amount` and `landing` without testing them. A key added to those lines has
// to be in kCampaignKeys too.
std::optional<std::string> check_campaign(const AssetRecord& asset, std::string_view text) {
  if (asset.sector != "paid")
    return fmt::format("a campaign's asset is in the paid sector; `{}` is `{}`", asset.slug, asset.sector);
  // Gathers every missing key, so one refusal can say "the campaign has no audience, landing".
  std::vector<std::string_view> missing;
  for (std::string_view key : kCampaignKeys)
    if (!named(text, key)) missing.push_back(key);
  if (!missing.empty()) return fmt::format("the campaign has no {}", fmt::join(missing, ", "));
  const std::string per = *card_frontmatter_value(text, "budget_per");
  if (per != "month" && per != "total") return fmt::format("`budget_per` is month or total, not `{}`", per);
  // A monthly budget needs no number of days. For a total, an absent or unreadable count gets the
  // same refusal as one above 4294967295, the largest 32-bit value.
  if (per == "total") {
    const auto days = card_frontmatter_value(text, "budget_days");
    const auto count = days ? parse_unsigned(text::trim(*days)) : std::nullopt;
    if (!count || *count > std::numeric_limits<std::uint32_t>::max())
      return "a total budget needs `budget_days`";
  }
  // parse_positive_number does not test the sign itself, so this does. The negated comparison
  // refuses 0 and would refuse a NaN as well.
  const auto amount = parse_positive_number(*card_frontmatter_value(text, "budget_amount"));
  if (!amount || !(*amount > 0)) return "`budget_amount` is not a positive number";
  // Only the start of the value is compared, in lower case; the page itself is not fetched.
  const std::string landing = *card_frontmatter_value(text, "landing");
  if (!landing.starts_with("http://") && !landing.starts_with("https://"))
    return "`landing` is the address of a page that exists; a page to build is a separate move";
  return std::nullopt;
}

}  // namespace

// The words are matched exactly, so `Draft` is no kind, and outgoing_words refuses such a card.
ReviewRecordKind review_record_kind(std::string_view text) {
  const auto record = card_frontmatter_value(text, "record");
  if (!record) return ReviewRecordKind::none;
  if (*record == "draft") return ReviewRecordKind::draft;
  if (*record == "booking") return ReviewRecordKind::booking;
  if (*record == "crm_write") return ReviewRecordKind::crm_write;
  return ReviewRecordKind::none;
}

// A blank key counts as absent: an empty `party:` beside `asset: spring` is a record about the
// asset, not one that names both.
Result<RecordSubject> record_subject(std::string_view text) {
  auto party = named(text, "party");
  auto asset = named(text, "asset");
  if (party && asset)
    return fail(ErrorKind::malformed, "the record names both `party:` and `asset:`; a draft is for one");
  if (party) return RecordSubject{RecordSubject::Kind::party, std::move(*party)};
  if (asset) return RecordSubject{RecordSubject::Kind::asset, std::move(*asset)};
  return fail(ErrorKind::malformed,
              "the record names no `party:` (a message) or `asset:` (a listing, post or campaign)");
}

std::optional<std::string> check_message_party(const MapAnalysis& analysis, std::string_view party,
                                               std::string_view today) {
  const PartyRecord* p = find_party(analysis, party);
  if (!p) return fmt::format("no party `{}` on this map", party);
  // A party without a who record skips this test and is judged by party_may_contact alone. A
  // `do_not_contact` refuses by being present; its date is not compared with `today`.
  const WhoRecord* who = find_who(analysis, p->who);
  if (who && who->do_not_contact) return fmt::format("`{}` is do_not_contact", p->who);
  if (party_may_contact(analysis, *p, today)) return std::nullopt;
  // Contact is already refused here; this only picks the reason. Without a `not_now` the party
  // said no, and the test must come first because the line below dereferences that date.
  if (!p->not_now) return fmt::format("`{}` said no, and nothing since has reopened it", p->slug);
  return fmt::format("`{}` said not now, until {}", p->slug, *p->not_now);
}

std::optional<std::string> check_first_touch(const MapAnalysis& analysis, std::string_view party) {
  // An unknown party raises no objection here; check_message_party is the one that names it.
  // Otherwise the refusal needs both a party never contacted and an empty business case.
  const PartyRecord* p = find_party(analysis, party);
  if (!p || !party_never_contacted(*p) || !p->business_case.empty()) return std::nullopt;
  return fmt::format(
      "a first touch to `{}` needs a `## Business case` on its party file first (growth-research writes it)",
      p->slug);
}

std::optional<PartyOrganisation> party_organisation(const MapAnalysis& analysis, std::string_view party) {
  const PartyRecord* p = find_party(analysis, party);
  if (!p) return std::nullopt;
  const WhoRecord* who = find_who(analysis, p->who);
  if (!who) return std::nullopt;
  // An organisation stands for itself. Any other type, `unknown` included, is followed through its
  // `organisation` value, which is looked up as a who slug; one step is taken, not a chain.
  const WhoRecord* organisation = who;
  if (who->type != "organisation") {
    if (!who->organisation) return std::nullopt;
    organisation = find_who(analysis, *who->organisation);
    if (!organisation) return std::nullopt;
  }
  // The organisation must be identifiable: a domain is enough, otherwise market and registry id
  // are needed together. A registry id alone gives none.
  if (!organisation->domain && !(organisation->market && organisation->registry_id)) return std::nullopt;
  return PartyOrganisation{organisation->name, organisation->domain, organisation->market,
                           organisation->registry_id};
}

std::optional<std::string> check_asset_draft(const MapAnalysis& analysis, std::string_view text,
                                             std::string_view asset, std::string_view today) {
  // An absent channel becomes an empty string and is refused with the unlisted ones, before the
  // asset is looked up.
  const std::string channel = card_frontmatter_value(text, "channel").value_or("");
  if (channel != "listing" && channel != "post" && channel != "campaign")
    return fmt::format("a draft for an asset has `channel:` listing, post or campaign, not `{}`", channel);
  const AssetRecord* a = find_asset(analysis, asset);
  if (!a) return fmt::format("no asset `{}` on this map: write it first, with `planned:`", asset);
  // This stands before the split by channel, so a launched asset refuses listings and posts as
  // well as campaigns.
  if (auto since = asset_last_launched_on(*a, today))
    return fmt::format(
        "`{}` is already live (since {}); a live listing, post or campaign is never changed by the agent",
        a->slug, *since);
  if (channel != "campaign") return std::nullopt;
  return check_campaign(*a, text);
}

// Despite the name, this trims and parses without testing the sign; a caller that needs a positive
// number compares it, as check_campaign does.
std::optional<double> parse_positive_number(std::string_view text) {
  return parse_decimal_number(text::trim(text));
}

}  // namespace tavrin::decisions
