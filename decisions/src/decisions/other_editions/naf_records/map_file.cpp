/*
 * Reads the text of one map record into a MapFile: its rings, sources, maturity, market, ledes and
 * the values of its keys. Each section is split into list items with their file lines, and a
 * reader per section turns the items into values. A bad item adds to the shared list of problems
 * and is skipped, so the caller gets a usable MapFile along with the complaints. Rings are read
 * before sources because the source reader takes them as input. The scheme is kept by pointer in
 * the rings and must outlive the result.
 */
#include "decisions/other_editions/naf_records/map_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 5> kMaturityLevels{"none", "ad-hoc", "repeatable", "measured",
                                                          "optimised"};

// One "- " item of a section: the trimmed line without its marker, and its file line.
struct Item {
  // A view, so the text behind it must outlive the item.
  std::string_view text;
  std::uint64_t line = 0;
};

std::vector<Item> section_items(std::string_view text, std::string_view heading) {
  std::vector<Item> items;
  // Dropping two characters relies on the lines coming with their "- " marker in front.
  for (const ListLine& l : section_list_lines(text, heading, false))
    items.push_back({l.text.substr(2), l.line});
  return items;
}

bool scheme_has_event(const MapScheme& scheme, std::string_view word) {
  // Being listed among the other events wins: such a word is not a placing event even if a ring
  // names it too.
  if (std::find(scheme.other_events.begin(), scheme.other_events.end(), word) != scheme.other_events.end())
    return false;
  return std::any_of(scheme.rings.begin(), scheme.rings.end(), [&](const SchemeRing& ring) {
    return std::find(ring.events.begin(), ring.events.end(), word) != ring.events.end();
  });
}

MapRings read_rings(const MapScheme& scheme, const std::vector<Item>& items, const std::string& path,
                    std::span<const std::string> display_names, Problems& problems) {
  MapRings out;
  out.scheme = &scheme;
  for (const Item& item : items) {
    const std::size_t colon = item.text.find(':');
    if (colon == std::string_view::npos) {
      problems.push_back(make_problem(path, item.line, "a ring line is `- Name: event, event`"));
      continue;
    }
    Ring ring;
    // Counts the rings accepted so far, so a malformed line in between leaves no gap in the
    // numbers.
    ring.index = out.rings.size();
    ring.name = std::string(text::trim(item.text.substr(0, colon)));
    for (std::string_view raw : split_text(item.text.substr(colon + 1), ",")) {
      const std::string_view word = text::trim(raw);
      // Lets a stray comma pass: `Warm: replied,` gives one event and no problem.
      if (word.empty()) continue;
      if (scheme_has_event(scheme, word)) {
        ring.events.emplace_back(word);
      } else {
        // The word is dropped but the ring stays, possibly without events, so the rings after it
        // keep their numbers.
        problems.push_back(
            make_problem(path, item.line,
                         fmt::format("ring `{}` lists `{}`, which is not a placing event", ring.name, word)));
      }
    }
    out.rings.push_back(std::move(ring));
  }
  // One readable ring line is enough for the map's own rings to replace the scheme's entirely; the
  // two are never mixed.
  if (!out.rings.empty()) {
    out.own = true;
    return out;
  }
  out = scheme_rings(scheme);
  // Display names apply to the scheme's rings alone, and just when there is one for each; a
  // shorter or longer list is ignored, as names are matched by position.
  if (!display_names.empty() && display_names.size() == out.rings.size())
    for (std::size_t i = 0; i < out.rings.size(); ++i) out.rings[i].name = display_names[i];
  return out;
}

void read_maturity(const MapScheme& scheme, const std::vector<Item>& items, const std::string& path,
                   std::map<std::string, std::string, std::less<>>& maturity, Problems& problems) {
  for (const Item& item : items) {
    const std::size_t colon = item.text.find(':');
    // A line without a colon is passed over without a problem, unlike in the rings section.
    if (colon == std::string_view::npos) continue;
    const std::string level = text::to_lower(text::trim(item.text.substr(colon + 1)));
    const std::string_view word = item.text.substr(0, colon);
    const SectorMatch match = resolve_sector(scheme, word);
    // An unresolved word is kept in lower case, so the problem text can name it. The check below
    // decides whether it counts.
    const std::string sector = match.kind == SectorMatch::Kind::Unknown ? text::to_lower(text::trim(word))
                                                                        : std::string(match.sector);
    const bool known_sector =
        std::find(scheme.sectors.begin(), scheme.sectors.end(), sector) != scheme.sectors.end();
    const bool known_level =
        std::find(kMaturityLevels.begin(), kMaturityLevels.end(), level) != kMaturityLevels.end();
    if (known_sector && known_level) {
      // A later line for the same sector replaces the earlier one.
      maturity.insert_or_assign(sector, level);
    } else {
      problems.push_back(make_problem(path, item.line,
                                      fmt::format("maturity `{}: {}` is not a sector and one of {}", sector,
                                                  level, fmt::join(kMaturityLevels, ", "))));
    }
  }
}

void read_markets(const std::vector<Item>& items, const std::string& path, std::vector<Market>& markets,
                  Problems& problems) {
  constexpr std::string_view kMarker = "\u2014 source:";
  for (const Item& item : items) {
    // Searched from the end, so the description may contain the marker itself; the last one starts
    // the citation.
    const std::size_t marker = item.text.rfind(kMarker);
    if (marker == std::string_view::npos) {
      problems.push_back(make_problem(path, item.line, "no `\u2014 source:`"));
      continue;
    }
    // The citation is checked before the count, and each failure skips the rest, so a line yields
    // at most one problem.
    auto citation = parse_citation(item.text.substr(marker + kMarker.size()));
    if (!citation) {
      problems.push_back(make_problem(path, item.line, citation.error().to_string()));
      continue;
    }
    const std::string_view before = item.text.substr(0, marker);
    const std::size_t dot = before.find(kMiddleDot);
    if (dot == std::string_view::npos) {
      problems.push_back(
          make_problem(path, item.line, "a market line is `- <count> \u00B7 <who> \u2014 source: \u2026`"));
      continue;
    }
    // For `120 · clinics — source: …` this is `120`, and the who below is `clinics`.
    const std::string_view count_text = text::trim(before.substr(0, dot));
    const auto count = parse_count(count_text);
    if (!count) {
      problems.push_back(make_problem(path, item.line, fmt::format("`{}` is not a count", count_text)));
      continue;
    }
    markets.push_back(
        {*count, std::string(text::trim(before.substr(dot + kMiddleDot.size()))), std::move(*citation)});
  }
}

// A later line wins unless its date sorts before the one it would replace.
void keep_latest(std::optional<Lede>& current, Lede candidate) {
  // After 2026-01-05, a line of 2026-01-03 is dropped, while a second one of 2026-01-05 takes
  // over.
  if (!current || !(candidate.date < current->date)) current = std::move(candidate);
}

void read_ledes(const std::vector<Item>& items, const std::string& path, MapFile& out, Problems& problems) {
  constexpr std::string_view kBadLede = "a lede line is `- <YYYY-MM-DD> \u00B7 <one sentence>`";
  for (const Item& item : items) {
    const std::size_t dot = item.text.find(kMiddleDot);
    if (dot == std::string_view::npos) {
      problems.push_back(make_problem(path, item.line, kBadLede));
      continue;
    }
    const std::string_view date = text::trim(item.text.substr(0, dot));
    std::string_view sentence = item.text.substr(dot + kMiddleDot.size());
    std::optional<std::string_view> view;
    if (const std::size_t next = sentence.find(kMiddleDot); next != std::string_view::npos) {
      const std::string_view word = text::trim(sentence.substr(0, next));
      // Just these two exact words select a view. Otherwise the dot belongs to the sentence:
      // `2026-01-05 · Sales · up` is a general lede reading `Sales · up`, whereas `2026-01-05 ·
      // network · Two hubs` is the network view's `Two hubs`.
      if (word == "lifelines" || word == "network") {
        view = word;
        sentence = sentence.substr(next + kMiddleDot.size());
      }
    }
    sentence = text::trim(sentence);
    // Checked after the view word is cut off, so a line with a view but no sentence is refused
    // too.
    if (!naf_parse_date(date) || sentence.empty()) {
      problems.push_back(make_problem(path, item.line, kBadLede));
      continue;
    }
    Lede lede{std::string(date), std::string(sentence)};
    if (!view) {
      keep_latest(out.lede, std::move(lede));
      continue;
    }
    // Works on a copy because keep_latest needs an optional. It leaves a value there in either
    // case, which makes the dereference below valid.
    std::optional<Lede> current;
    if (auto it = out.view_ledes.find(*view); it != out.view_ledes.end()) current = it->second;
    keep_latest(current, std::move(lede));
    out.view_ledes.insert_or_assign(std::string(*view), std::move(*current));
  }
}

}  // namespace

std::span<const std::string_view> maturity_levels() {
  // The array lives as long as the program, so the span may be kept.
  return kMaturityLevels;
}

MapFile parse_map_file(const MapScheme& scheme, std::string_view map, const RecordText& file,
                       Problems& problems, std::span<const std::string> display_names) {
  const std::string& path = file.path;
  const std::string_view text = file.text;
  const RecordKeys keys(file);
  MapFile out;
  out.map = std::string(map);

  check_record_kind(keys, "map", problems);
  out.rings = read_rings(scheme, section_items(text, "Rings"), path, display_names, problems);
  for (const Item& item : section_items(text, "Sources"))
    read_source_item(out.rings, item.text, path, item.line, out.sources, problems);
  read_maturity(scheme, section_items(text, "Maturity"), path, out.maturity, problems);
  read_markets(section_items(text, "Market"), path, out.markets, problems);
  // The first readable market line speaks for the map, by its place in the file and not by its
  // size.
  if (!out.markets.empty()) out.market = out.markets.front();

  std::optional<std::uint64_t> estimate;
  if (const auto value = keys.value("market_estimate")) estimate = parse_count(*value);
  if (estimate && out.markets.empty())
    problems.push_back(make_problem(path, std::nullopt, "`market_estimate` has no cited `## Market` line"));
  // A cited line beats the key: with a line counting 120 and an estimate of 500, the result is
  // 120. The bare estimate still stands without a line, though reported above.
  out.market_estimate = out.market ? std::optional(out.market->count) : estimate;

  read_ledes(section_items(text, "Lede"), path, out, problems);

  // A value that does not parse becomes 90; without the key the field keeps its default.
  if (const auto value = keys.value("returning_window_days"))
    out.returning_window_days = parse_signed(*value).value_or(90);

  if (auto name = keys.value("name")) {
    out.name = std::move(*name);
  } else {
    problems.push_back(make_problem(path, std::nullopt, "no `name`"));
    // The map's identifier stands in, so the name is filled in even when the problem is reported.
    out.name = std::string(map);
  }
  out.product = keys.value("product");
  out.repo = keys.value("repo");
  out.stage = keys.value("stage");
  if (keys.value("shared")) {
    out.shared = read_list_field(keys, "shared");
    // A lone `none` becomes an empty list, which stays distinct from a missing key, where `shared`
    // is left unset.
    if (out.shared->size() == 1 && text::to_lower(out.shared->front()) == "none") out.shared->clear();
  }
  out.team = read_list_field(keys, "team");
  return out;
}

}  // namespace tavrin::decisions
