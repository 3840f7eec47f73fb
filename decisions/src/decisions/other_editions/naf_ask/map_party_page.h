// What the map screens show of the parties: the rows of one ring with their badges, a party's
// page (facts, the rings it passed, its log newest first, the "Ask about this" button), and
// the labels of sector and kind keys. Pure: built from the placed parties of an analysed map
// and the `map` texts of the screen's language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// A map's own words for its keys, (key, label) in the map's order.
using MapLabelTable = std::vector<std::pair<std::string, std::string>>;
struct MapLabels {
  MapLabelTable sectors;
  MapLabelTable kinds;
};

struct Badge {
  std::string key;
  std::string text;
  std::optional<std::string> hint;
  friend bool operator==(const Badge&, const Badge&) = default;
};

enum class TalkFlag : std::uint8_t { no = 0, yes = 1, unknown = 2 };

struct RingRow {
  std::string slug;
  std::string name;
  std::string subtitle;
  std::optional<std::string> next;
  std::vector<Badge> badges;
  bool needs_you = false;
  bool late = false;
  TalkFlag talk = TalkFlag::unknown;
  friend bool operator==(const RingRow&, const RingRow&) = default;
};

struct PartyLogLine {
  std::string date;
  std::string kind;  // upper case
  std::string text;
  std::optional<std::string> source_line;
  friend bool operator==(const PartyLogLine&, const PartyLogLine&) = default;
};

struct AskButton {
  std::string label;
  std::string subject;
  std::string prefix;  // what the question box starts with
  friend bool operator==(const AskButton&, const AskButton&) = default;
};

struct PartyRing {
  std::string name;
  bool current = false;
  bool passed = false;
  friend bool operator==(const PartyRing&, const PartyRing&) = default;
};

struct PartyPage {
  std::string slug;
  std::string back;
  std::string eyebrow;
  std::string name;
  AskButton ask;
  std::vector<std::pair<std::string, std::string>> facts;  // label, value
  std::string log_title;
  std::string nothing_logged;
  std::vector<PartyRing> rings;   // by ring number
  std::vector<PartyLogLine> log;  // newest first
  friend bool operator==(const PartyPage&, const PartyPage&) = default;
};

// The map's label; else the built-in word of a growth sector ("partner_sales" is "Partner
// sales"); else the key with "_" as blanks, in title case.
std::string map_sector_label(std::string_view key,
                             std::span<const std::pair<std::string, std::string>> labels);
// The map's label when it has a non-empty one; else the key with "_" as blanks, in title case.
std::string map_label_or_words(std::string_view key,
                               std::span<const std::pair<std::string, std::string>> labels);

// "yes"/"true" and "no"/"false", any case, blanks and quotes around ignored; else unknown.
TalkFlag parse_talk_flag(std::optional<std::string_view> text);

// The rows of ring `ring` (optionally of one kind and one sector), in the parties' order.
// `needs_you` are the slugs waiting on the person; a next step is late when its due date
// sorts before `today`.
std::vector<RingRow> map_ring_rows(std::span<const PlacedParty> parties, std::uint64_t ring,
                                   std::optional<std::string_view> kind,
                                   std::optional<std::string_view> sector,
                                   std::span<const std::string> needs_you, std::string_view today,
                                   const MapLabels& labels);

// "- <date> · <kind> · <text>[ — source: <source>]"; none for a line of another shape.
std::optional<PartyLogLine> parse_party_log_line(const UiLocale& locale, std::string_view line);

// The page of the party `slug` as placed on `today`; none when the map has no such party.
// `log` is the party's log text, one entry a line.
std::optional<PartyPage> map_party_page(const MapAnalysis& analysis, std::string_view slug,
                                        std::optional<std::string_view> log, std::string_view today,
                                        const MapLabels& labels, const UiLocale& locale);

AskButton ask_about_button(std::string_view name, const UiLocale& locale);

}  // namespace tavrin::decisions
