// What the life view lists, top to bottom: each sector's assets (places with their pieces, the
// pieces the layout left out folded into one quiet row, a row for pieces that are only
// counted), then the people; and the dated contacts of parties with one asset.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/other_editions/naf_draw/cluster_layout.h"

namespace tavrin::decisions {

struct SectorHeader {
  std::string sector;
  friend bool operator==(const SectorHeader&, const SectorHeader&) = default;
};
struct AssetRow {
  std::string id;
  bool piece = false;  // listed under its place
  friend bool operator==(const AssetRow&, const AssetRow&) = default;
};
struct QuietRow {
  std::string place;
  std::uint64_t count = 0;
  friend bool operator==(const QuietRow&, const QuietRow&) = default;
};
struct CountedRow {
  std::string place;
  std::string what;
  std::uint64_t count = 0;
  friend bool operator==(const CountedRow&, const CountedRow&) = default;
};
struct PeopleHeader {
  friend bool operator==(PeopleHeader, PeopleHeader) = default;
};
struct PartyRow {
  std::string id;
  friend bool operator==(const PartyRow&, const PartyRow&) = default;
};

using LifeRow = std::variant<SectorHeader, AssetRow, QuietRow, CountedRow, PeopleHeader, PartyRow>;

// The rows for `sectors` in order (a sector without assets has none), then, when `party_ids`
// is not empty, the people heading and one row per party in the given order. A place lists the
// pieces of `shown_pieces` (all of them when it is expanded or the layout has no list for it).
std::vector<LifeRow> life_rows(
    const NodeTable& table, const std::vector<std::string>& sectors,
    const std::map<std::string, std::vector<std::string>, std::less<>>& shown_pieces, const IdSet& expanded,
    const std::vector<std::string>& party_ids);

struct AssetTouch {
  std::string party;  // the party's node id
  std::string date;
  std::optional<std::string> what;
  friend bool operator==(const AssetTouch&, const AssetTouch&) = default;
};

// The party events whose `via` is the asset's slug, then the dated "touched" edges from a party
// to the asset that no event of that party and date already gave; sorted by date (as text),
// then party.
std::vector<AssetTouch> asset_touches(const NodeTable& table, std::string_view asset_id);

}  // namespace tavrin::decisions
