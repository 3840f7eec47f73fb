// The words the map drawings write: a record of labels with English defaults, dates in the
// reader's language, sector names, counts that may be lower bounds, and the starting state of
// the network picture. Placeholders ("{kind}", "{count}", "{what}", "{date}") are filled by the
// drawing code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_records/map_count.h"

namespace tavrin::decisions {

struct MapScreen;

struct DrawingWords {
  std::string language = "en";
  std::optional<std::string> region;
  std::string newest_label;
  std::string anonymous;
  std::string planned;
  std::string archived;
  std::string not_ours;
  std::string more_count;
  std::string pages;
  std::string pieces;
  std::string past_arrow;
  std::string future_arrow;
  std::string per_week;
  std::string people;
  std::string quiet_pages;
  std::string quiet_pieces;
  std::string counted_not_named;
  std::string more;
  std::string start_unknown;
  std::string since_date;
  std::map<std::string, std::string, std::less<>> sector_labels;
  std::map<std::string, std::string, std::less<>> sector_descriptions;
  friend bool operator==(const DrawingWords&, const DrawingWords&) = default;
};

// The English labels, with the newest label and the sector maps taken from `scheme`. The
// drawing code then sets `language` and `region` from the request's locale, so dates follow
// the reader while the other labels stay English.
DrawingWords english_drawing_words(const SchemeWords& scheme);

// The date in pattern `pattern` (0 to 4) of the words' language; none for a language without
// patterns (English), a pattern outside 0 to 4, or a month outside 1 to 12.
std::optional<std::string> format_date_pattern(const DrawingWords& words, int pattern, std::int64_t year,
                                               std::int64_t month, std::int64_t day);

// A record date as a label: day and short month within today's year, with the year otherwise,
// in the words' language; the English form where the language has no patterns; a text that is
// not a date comes back unchanged.
std::string i18n_date_label(const DrawingWords& words, std::string_view date, std::string_view today);

// The sector's label; else "Channel" and "Brand" for the growth map's former sectors; else the
// key with "_" as spaces and each word's first character in upper case ("ACME_deals" gives
// "ACME Deals").
std::string map_kind_label(const DrawingWords& words, std::string_view sector);

// "12", "≥12" for a lower bound, "?" when unknown.
std::string format_count_at_least(const Count& count);

// What the network picture starts from; the drawing code fills in the rest of its state.
struct NetworkViewSeed {
  std::vector<std::string> sectors;            // the summary's sectors, in order
  std::vector<std::string> team_members;       // owners counted in "team" cells, sorted, once each
  std::vector<std::string> uncounted_sectors;  // sectors no ring 1-8 has a count for
  friend bool operator==(const NetworkViewSeed&, const NetworkViewSeed&) = default;
};

NetworkViewSeed network_view_seed(const MapScreen& screen);

}  // namespace tavrin::decisions
