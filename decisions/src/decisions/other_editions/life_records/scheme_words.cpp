/*
 * Builds the complete set of display words for an edition and hands it out by value, so a caller
 * may change its copy freely. One builder fills the words for each edition that has maps, and the
 * switch at the end picks the builder. Ring names come from the map schemes for two of them, while
 * the third starts from another edition's finished words and overwrites what differs. Because of
 * that, a change to the Brimlo words can reach Nestora too.
 */
#include "decisions/other_editions/life_records/scheme_words.h"

#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {
namespace {

// The ring names of a map scheme, ring 0 first.
std::vector<std::string> ring_names(const MapScheme& scheme) {
  std::vector<std::string> names;
  // Each name becomes a string of its own, so the result does not depend on how long the scheme
  // lives.
  for (const auto& ring : scheme.rings) names.emplace_back(ring.name);
  return names;
}

// Keeps the five view keys and their order the same for the editions, which differ only in the
// texts. The parameters all have one type, so swapped arguments would still compile and put a
// label on the wrong view; the order is map, stages, network, lifelines, board.
WordPairs view_labels(const char* map, const char* stages, const char* network, const char* lifelines,
                      const char* board) {
  return {{"map", map}, {"stages", stages}, {"network", network}, {"lifelines", lifelines}, {"board", board}};
}

// The captions about paying, the market and the inner and outer rings are not set here. They stay
// empty strings, which by the header's rule means that this edition has no such caption.
SchemeWords tavrin_words() {
  SchemeWords w;
  w.edition = "tavrin";
  w.ring_word = {"ring", "rings"};
  w.map_word = {"map", "maps"};
  w.party_word = {"person", "people"};
  w.ring_labels = ring_names(life_map_scheme());
  // Sector keys and kind keys are separate sets even where they look alike: the sector is
  // "friends" but the kind is "friend", and "work" stands beside "colleague". Only "family" is in
  // both, so a key from one list cannot be looked up in the other.
  w.sector_labels = {{"family", "Family"},
                     {"friends", "Friends"},
                     {"work", "Work"},
                     {"neighbourhood", "Neighbourhood"},
                     {"elsewhere", "Elsewhere"}};
  w.kind_labels = {{"family", "Family"},
                   {"friend", "Friends"},
                   {"colleague", "Colleagues"},
                   {"neighbour", "Neighbours"},
                   {"other", "Others"}};
  w.view_labels = view_labels("People", "Closeness", "Connections", "Timeline", "Notes");
  w.kind_labels_singular = {{"family", "Family"},
                            {"friend", "Friend"},
                            {"colleague", "Colleague"},
                            {"neighbour", "Neighbour"},
                            {"other", "Other"}};
  w.sector_descriptions = {{"family", "The people you grew up with and made"},
                           {"friends", "The people you chose"},
                           {"work", "The people you work with"},
                           {"neighbourhood", "The people where you live"},
                           {"elsewhere", "Everyone else"}};
  w.ask_placeholder = "Tell it who someone is, or ask about the people in your life\u2026";
  w.count_unknown = "Nobody from your archive is on the map yet.";
  w.count_one = "{n} person in your life";
  w.count_many = "{n} people in your life";
  w.newest_label = "First seen";
  // One text per ring in the order of the ring labels, ring 0 first. The text at index 1, "at
  // work, nearby, or in a month you wrote", belongs to the ring "People around you". A ring added
  // to the life scheme needs a text here as well.
  w.ring_descriptions =
      std::vector<std::string>{"in your photos now and then", "at work, nearby, or in a month you wrote",
                               "a friend", "close to you, or in many of your months", "family"};
  w.meetings_mode = false;
  return w;
}

// These words are also the base for Nestora, which inherits whatever it does not overwrite. Ring
// descriptions are left unset, so they are absent here rather than an empty list.
SchemeWords brimlo_words() {
  SchemeWords w;
  w.edition = "brimlo";
  w.ring_word = {"ring", "rings"};
  w.map_word = {"map", "maps"};
  w.party_word = {"person or organisation", "people and organisations"};
  w.ring_labels = ring_names(growth_map_scheme());
  w.sector_labels = {{"organic", "Organic"},     {"audience", "Audience"},           {"team", "Team"},
                     {"referrals", "Referrals"}, {"partner_sales", "Partner sales"}, {"paid", "Paid"}};
  // The order matters beyond display: Nestora changes entries 0 (customer) and 3 (tester) by
  // position, here and in the singular list. Moving a row would make it rename another kind.
  w.kind_labels = {{"customer", "Customers"}, {"partner", "Partners"}, {"investor", "Investors"},
                   {"tester", "Testers"},     {"press", "Press"},      {"other", "Others"}};
  w.view_labels = view_labels("Radar", "Stages", "Paths", "Timeline", "Commitments");
  w.kind_labels_singular = {{"customer", "Customer"}, {"partner", "Partner"}, {"investor", "Investor"},
                            {"tester", "Tester"},     {"press", "Press"},     {"other", "Other"}};
  w.sector_descriptions = {{"organic", "People find you"},
                           {"audience", "Your list and followers"},
                           {"team", "Everyone\u2019s own relationships"},
                           {"referrals", "Customers bring friends"},
                           {"partner_sales", "Companies sell you, for a cut"},
                           {"paid", "You buy reach"}};
  w.ask_placeholder = "Ask anything about {name}, or tell it what to build next\u2026";
  w.paying_label = "Who pays";
  w.open_inner_label = "Open the inner rings";
  w.inner_band_label = "USING IT \u00b7 5\u20138";
  w.outer_ring_label = "UNAWARE \u00b7 TAM";
  w.market_unknown = "THE MARKET: UNKNOWN \u00b7 TELL IT WHO YOUR MARKET IS";
  w.count_unknown = "How many people use {name} is not known yet.";
  w.count_one = "{n} person uses {name}";
  w.count_many = "{n} people use {name}";
  // The trailing space is part of the text, so a count can follow directly, as in "At least 12
  // people".
  w.at_least_prefix = "At least ";
  // The leading semicolon lets this text follow a count sentence, which is why count_one and
  // count_many end without a full stop.
  w.none_paying = "; none of them pay yet.";
  w.some_paying = "; {paying} of them pay";
  w.newest_label = "Sign-ups";
  w.meetings_mode = false;
  return w;
}

// Nestora speaks of clients and stages; what it does not say otherwise is as Brimlo says it.
SchemeWords nestora_words() {
  // The copy has to come first, since the assignments below overwrite parts of it. What stays as
  // Brimlo has it includes the map word, the party word and the "At least " prefix.
  SchemeWords w = brimlo_words();
  w.edition = "nestora";
  w.ring_word = {"stage", "stages"};
  // Replaces the names taken from the growth scheme with nine stages, numbered 0 to 8. The inner
  // band caption's 5–8 therefore covers "Started", "Coming back", "Delivered" and "Recommends
  // you".
  w.ring_labels = {"Not in touch", "Contacted",   "In conversation", "Considering",   "Committed",
                   "Started",      "Coming back", "Delivered",       "Recommends you"};
  w.sector_labels = {
      {"organic", "Came to you"},     {"audience", "Your audience"},         {"team", "Your team"},
      {"referrals", "Introductions"}, {"partner_sales", "Through partners"}, {"paid", "Paid"}};
  // Only the text changes and the key stays, so a party of kind "customer" is still found under
  // that key and shown as "Clients". The singular list below gets the same two changes at the same
  // positions.
  w.kind_labels[0].second = "Clients";
  w.kind_labels[3].second = "Pilots";
  w.view_labels = view_labels("Map", "Pipeline", "Connections", "Timeline", "Promises");
  w.kind_labels_singular[0].second = "Client";
  w.kind_labels_singular[3].second = "Pilot";
  w.sector_descriptions = {{"organic", "They found you and got in touch"},
                           {"audience", "People who follow you"},
                           {"team", "Everyone\u2019s own relationships"},
                           {"referrals", "Clients and contacts introduce you"},
                           {"partner_sales", "Companies bring you deals, for a cut"},
                           {"paid", "Events, ads and sponsorships you pay for"}};
  w.ask_placeholder = "Ask anything about {name}, or tell it what to do next\u2026";
  w.paying_label = "Who has paid";
  w.open_inner_label = "Open the inner stages";
  w.inner_band_label = "WORKING WITH YOU \u00b7 5\u20138";
  w.outer_ring_label = "NOT IN TOUCH";
  w.market_unknown = "THE MARKET: UNKNOWN \u00b7 TELL IT WHO YOU SELL TO";
  w.count_unknown = "How many clients work with {name} is not known yet.";
  w.count_one = "{n} client works with {name}";
  w.count_many = "{n} clients work with {name}";
  w.none_paying = "; none of them have paid yet.";
  w.some_paying = "; {paying} of them have paid";
  w.newest_label = "New contacts";
  // Nine texts to match the nine stage labels above, position by position; index 4 describes
  // "Committed".
  w.ring_descriptions = std::vector<std::string>{"not in touch yet",
                                                 "written, called or met once",
                                                 "replying, a meeting held",
                                                 "a proposal, a pilot, a price discussed",
                                                 "signed, agreed, a start date set",
                                                 "the work has begun",
                                                 "a second deal, a renewal",
                                                 "delivered, the result seen",
                                                 "introduces you, sends others"};
  // Of the three editions with words, only this one turns the mode on.
  w.meetings_mode = true;
  return w;
}

}  // namespace

std::optional<SchemeWords> map_scheme_words(Edition edition) {
  // Without a default branch a compiler can warn when a new edition is missing from the list. The
  // return after the switch covers a value that matches none of the named ones.
  switch (edition) {
    case Edition::tavrin:
      return tavrin_words();
    case Edition::brimlo:
      return brimlo_words();
    case Edition::nestora:
      return nestora_words();
    case Edition::sorvel:
    case Edition::kovrix:
    case Edition::pellix:
    case Edition::quobel:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavrin::decisions
