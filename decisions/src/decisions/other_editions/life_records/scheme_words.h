// The words with which each edition that has maps speaks about them: what a ring, a map and a
// party are called, the labels of rings, sectors, kinds and views, and the captions of the map
// pictures. Placeholders "{name}", "{n}" and "{paying}" are filled by the drawing code; an empty
// caption means the edition has none.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decisions/using_the_app/edition.h"

namespace tavrin::decisions {

struct WordPair {
  std::string singular;
  std::string plural;
  friend bool operator==(const WordPair&, const WordPair&) = default;
};

// (key, text) pairs in their given order.
using WordPairs = std::vector<std::pair<std::string, std::string>>;

struct SchemeWords {
  std::string edition;  // the edition's id: "tavrin", "brimlo", "nestora"
  WordPair ring_word;
  WordPair map_word;
  WordPair party_word;
  std::vector<std::string> ring_labels;  // ring 0 first
  WordPairs sector_labels;
  WordPairs kind_labels;  // plural labels
  WordPairs view_labels;  // "map", "stages", "network", "lifelines", "board"
  WordPairs kind_labels_singular;
  WordPairs sector_descriptions;
  std::string ask_placeholder;
  std::string paying_label;
  std::string open_inner_label;
  std::string inner_band_label;  // caption of the folded inner rings 5-8
  std::string outer_ring_label;  // caption of ring 0
  std::string market_unknown;
  std::string count_unknown;
  std::string count_one;
  std::string count_many;
  std::string at_least_prefix;
  std::string none_paying;
  std::string some_paying;
  std::string newest_label;  // parties that just arrived
  std::optional<std::vector<std::string>> ring_descriptions;
  bool meetings_mode = false;
  friend bool operator==(const SchemeWords&, const SchemeWords&) = default;
};

// Tavrin (the life map), Brimlo and Nestora have words; the other editions none. The life
// views ask for `Edition::tavrin`, the life scheme's words.
std::optional<SchemeWords> map_scheme_words(Edition edition);

}  // namespace tavrin::decisions
