// An asset of a growth map: a place it owns or uses to reach people (a site, a newsletter, an
// account, a community) or a piece published in a place (a post, an issue, an ad, a video).
// One file `assets/<slug>.md`; how places, pieces and links fit together across files is
// the map analysis's concern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

// A date window "<from>..<to>", from not after to.
struct DateWindow {
  std::string from;
  std::string to;
  friend bool operator==(const DateWindow&, const DateWindow&) = default;
};
template <class V>
void describe(V& v, DateWindow& r) {
  using codec::field;
  v.record("DateWindow");
  v(field("from", r.from));
  v(field("to", r.to));
}

// One line of `## Links`: "- <asset> [· <n> followed · <from>..<to>] — source: …".
struct AssetLink {
  std::string asset;
  std::optional<std::uint64_t> followed;
  std::optional<DateWindow> window;
  Citation source;
  std::uint64_t line = 0;
  friend bool operator==(const AssetLink&, const AssetLink&) = default;
};
template <class V>
void describe(V& v, AssetLink& r) {
  using codec::field;
  v.record("AssetLink");
  v(field("asset", r.asset));
  v(field("followed", r.followed));
  v(field("window", r.window));
  v(field("source", r.source));
  v(field("line", r.line));
}

// The line of `## Pieces`: "- <n> · <what> — source: …".
struct PiecesCount {
  std::uint64_t count = 0;
  std::string what;
  Citation source;
  std::uint64_t line = 0;
  friend bool operator==(const PiecesCount&, const PiecesCount&) = default;
};
template <class V>
void describe(V& v, PiecesCount& r) {
  using codec::field;
  v.record("PiecesCount");
  v(field("count", r.count));
  v(field("what", r.what));
  v(field("source", r.source));
  v(field("line", r.line));
}

struct AssetRecord {
  std::string slug;
  std::string file;
  std::string name;    // the slug when absent
  std::string kind;    // "place", "piece" or "unknown"
  std::string type;    // one of the asset types or "unknown"
  std::string sector;  // a growth sector or "unknown"
  std::vector<LogLine> log;
  std::vector<AssetLink> links;
  std::optional<std::string> part_of;  // the place a piece belongs to
  std::optional<std::string> owner;
  std::optional<std::string> url;
  std::optional<std::string> planned;  // a valid date
  std::optional<PiecesCount> pieces;
  bool owned = true;
  friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};
template <class V>
void describe(V& v, AssetRecord& r) {
  using codec::field;
  v.record("AssetRecord");
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("name", r.name));
  v(field("kind", r.kind));
  v(field("type", r.type));
  v(field("sector", r.sector));
  v(field("log", r.log));
  v(field("links", r.links));
  v(field("part_of", r.part_of));
  v(field("owner", r.owner));
  v(field("url", r.url));
  v(field("planned", r.planned));
  v(field("pieces", r.pieces));
  v(field("owned", r.owned));
}

// Reads one asset file, appending its problems. The sector is always a growth sector.
AssetRecord parse_asset_record(const RecordText& file, Problems& problems);

// A links item after its "- ", or the sentence that says what is wrong; `line` left at 0.
Result<AssetLink> parse_asset_link(std::string_view item);
// A pieces item after its "- ", or the sentence that says what is wrong; `line` left at 0.
Result<PiecesCount> parse_pieces_count(std::string_view item);

// The latest "ended" or "archived" date on or before `day`, unless the asset was sent, held,
// launched or published after it.
std::optional<std::string> asset_ended_on(const AssetRecord& asset, std::string_view day);
// The latest "sent", "held", "launched" or "published" date on or before `day`.
std::optional<std::string> asset_last_launched_on(const AssetRecord& asset, std::string_view day);

}  // namespace tavrin::decisions
