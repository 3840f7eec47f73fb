/*
 * Holds the life and growth schemes as compile-time tables and answers which words count as party
 * events. Word arrays feed the ring tables, and both feed the two MapScheme constants through
 * spans, so the words are not copied and the arrays must keep their static lifetime. Callers get
 * the constants by reference from the two accessors and hand them back to is_party_event.
 */
#include "decisions/other_editions/naf_records/map_scheme.h"

#include <algorithm>
#include <array>

namespace tavrin::decisions {
namespace {

using Words = std::string_view;

// --- life ---
constexpr std::array<Words, 1> kLifeRing0{"appeared"};
constexpr std::array<Words, 1> kLifeRing1{"around"};
constexpr std::array<Words, 1> kLifeRing2{"friend"};
constexpr std::array<Words, 2> kLifeRing3{"close", "often"};
constexpr std::array<Words, 1> kLifeRing4{"family"};
// A ring's number is its place in this table, so inserting or moving an entry renumbers the rings
// after it. Here "close" belongs to ring 3.
constexpr std::array<SchemeRing, 5> kLifeRings{{
    {"Acquaintances", kLifeRing0},
    {"People around you", kLifeRing1},
    {"Friends", kLifeRing2},
    {"Inner circle", kLifeRing3},
    {"Family", kLifeRing4},
}};
constexpr std::array<Words, 3> kLifeOtherEvents{"note", "said", "lapsed"};
constexpr std::array<Words, 5> kLifeSectors{"family", "friends", "work", "neighbourhood", "elsewhere"};
constexpr std::array<Words, 5> kLifePartyKinds{"family", "friend", "colleague", "neighbour", "other"};

// --- growth ---
constexpr std::array<Words, 1> kGrowthRing0{"identified"};
// The array size must match the number of words. Too many fail to compile, but too few leave empty
// views at the end, and is_party_event would then accept the empty word.
constexpr std::array<Words, 6> kGrowthRing1{"visited", "read", "viewed", "saw_ad", "clicked_ad", "opened"};
constexpr std::array<Words, 9> kGrowthRing2{"replied",    "commented", "reacted", "followed", "subscribed",
                                            "downloaded", "signed_up", "joined",  "met"};
constexpr std::array<Words, 7> kGrowthRing3{"asked",          "asked_info",  "asked_demo",    "asked_trial",
                                            "asked_proposal", "asked_price", "joined_presale"};
constexpr std::array<Words, 8> kGrowthRing4{"accepted_terms", "committed_time", "introduced", "signed",
                                            "paid",           "signed_nda",     "bid",        "committed"};
constexpr std::array<Words, 3> kGrowthRing5{"set_up", "onboarded", "first_use"};
constexpr std::array<Words, 4> kGrowthRing6{"repeat_use", "renewed", "reordered", "reinvested"};
constexpr std::array<Words, 2> kGrowthRing7{"outcome", "expanded"};
constexpr std::array<Words, 5> kGrowthRing8{"testimonial", "review", "case_study", "referred", "recommended"};
constexpr std::array<SchemeRing, 9> kGrowthRings{{
    {"Unaware", kGrowthRing0},
    {"Touched", kGrowthRing1},
    {"Engaged", kGrowthRing2},
    {"Considering", kGrowthRing3},
    {"Invested", kGrowthRing4},
    {"Started", kGrowthRing5},
    {"Returning", kGrowthRing6},
    {"Successful", kGrowthRing7},
    {"Ambassador", kGrowthRing8},
}};
constexpr std::array<Words, 7> kGrowthOtherEvents{"wrote",        "called", "posted", "declined",
                                                  "unsubscribed", "lapsed", "note"};
// "paid" is also an event of ring 4. is_party_event looks only at the event lists, so being a
// sector does not make a word an event.
constexpr std::array<Words, 6> kGrowthSectors{"organic",   "audience",      "team",
                                              "referrals", "partner_sales", "paid"};
// Both new names are in kGrowthSectors; the old ones are not.
constexpr std::array<FormerSector, 2> kGrowthFormerSectors{
    {{"brand", "audience"}, {"channel", "partner_sales"}}};
constexpr std::array<Words, 6> kGrowthPartyKinds{"customer", "partner", "investor",
                                                 "tester",   "press",   "other"};

// Designated initialisers must follow the order in which MapScheme declares its fields.
constexpr MapScheme kLife{
    .name = "life",
    .maps_dir = "Notes/tavrin/maps",
    .who_dir = "Notes/tavrin/who",
    .rings = kLifeRings,
    .other_events = kLifeOtherEvents,
    .sectors = kLifeSectors,
    .former_sectors = {},
    .party_kinds = kLifePartyKinds,
    .first_use_event = std::nullopt,
    .marker = false,
};

// The first_use_event word is also listed in kGrowthRing5, so the two need changing together.
constexpr MapScheme kGrowth{
    .name = "growth",
    .maps_dir = "Notes/brimlo/maps",
    .who_dir = "Notes/brimlo/who",
    .rings = kGrowthRings,
    .other_events = kGrowthOtherEvents,
    .sectors = kGrowthSectors,
    .former_sectors = kGrowthFormerSectors,
    .party_kinds = kGrowthPartyKinds,
    .first_use_event = "first_use",
    .marker = true,
};

bool contains(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

// scheme_rings keeps the address of the scheme it is given, so this hands out the constant itself,
// not a copy.
const MapScheme& life_map_scheme() {
  return kLife;
}
const MapScheme& growth_map_scheme() {
  return kGrowth;
}

// Other events are tried first, then each ring in turn. For growth, "lapsed" passes at once,
// "signed" passes at ring 4, and "Signed" fails because case counts.
bool is_party_event(const MapScheme& scheme, std::string_view word) {
  if (contains(scheme.other_events, word)) return true;
  return std::any_of(scheme.rings.begin(), scheme.rings.end(),
                     [&](const SchemeRing& ring) { return contains(ring.events, word); });
}

bool map_scheme_is_growth(std::string_view scheme_name) {
  return scheme_name == "growth";
}

}  // namespace tavrin::decisions
