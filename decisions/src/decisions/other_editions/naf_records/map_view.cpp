/*
 * Joins the steps that turn stored notes into what callers show of a map. A screen is made by
 * loading the map, analysing it, then placing its parties on a day and handing that one placement
 * to the board and the summary. The graph path shares the load and analysis but checks its window
 * of dates first. The remaining functions pick due steps out of an analysis or read single facts
 * from a map file's text. Input that cannot be used gives an empty result, not an exception raised
 * here.
 */
#include "decisions/other_editions/naf_records/map_view.h"

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/map_board.h"
#include "decisions/other_editions/naf_records/map_file.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/party_next_actions.h"
#include "decisions/other_editions/naf_records/placed_parties.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/shared_folder_path.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {

// The date is checked in map_view_of, after the map has been loaded and analysed. A missing map
// and an unreadable date both come back as none, so a caller that must tell them apart has to
// check the date itself.
std::optional<MapScreen> build_map_view(const MapScheme& scheme, const NotesSnapshot& notes,
                                        std::string_view map, std::string_view today, std::int64_t past_days,
                                        std::span<const std::string> ring_names) {
  const auto loaded = load_map(scheme, notes, map);
  if (!loaded) return std::nullopt;
  return map_view_of(analyse_map(scheme, *loaded, ring_names), today, past_days);
}

std::optional<MapScreen> map_view_of(const MapAnalysis& analysis, std::string_view today,
                                     std::int64_t past_days) {
  if (!naf_parse_date(today)) return std::nullopt;
  // The parties are placed on today once: the summary, the board and the next actions share it.
  const PartyIndex index = index_parties(analysis);
  std::vector<PlacedParty> placed = placed_parties(index, today);
  MapScreen screen;
  // The board must be built before the summary: it reads `placed`, which the next line moves into
  // the summary.
  screen.board = build_board(index, today, past_days, placed);
  screen.summary = build_map_summary(analysis, today, std::move(placed));
  return screen;
}

std::optional<MapScreen> growth_map_view(const NotesSnapshot& notes, std::string_view map,
                                         std::string_view today, std::int64_t past_days) {
  return build_map_view(growth_map_scheme(), notes, map, today, past_days);
}

std::optional<MapAnalysis> analyse_map_for_window(const MapScheme& scheme, const NotesSnapshot& notes,
                                                  std::string_view map, std::string_view first,
                                                  std::string_view last,
                                                  std::span<const std::string> ring_names) {
  // Checked before loading, so a window that does not read costs no parsing of the map.
  if (!map_graph_window_reads(first, last)) return std::nullopt;
  const auto loaded = load_map(scheme, notes, map);
  if (!loaded) return std::nullopt;
  return analyse_map(scheme, *loaded, ring_names);
}

bool map_graph_window_reads(std::string_view first, std::string_view last) {
  // The order is compared on the text, which agrees with calendar order for dates written
  // YYYY-MM-DD. A window of a single day, with `first` equal to `last`, is allowed.
  return naf_parse_date(first) && naf_parse_date(last) && first <= last;
}

// Parties come first and then deals, each in the order the analysis holds them; the result is not
// sorted by due date. An unreadable `today` gives an empty list.
std::vector<AgentStep> due_agent_next_steps(const MapAnalysis& analysis, std::string_view today) {
  std::vector<AgentStep> out;
  const auto day = naf_parse_date(today);
  if (!day) return out;
  // A step counts when it is the agent's, has both a text and a date, and that date is not after
  // today: on 2025-06-01 a step due that day is in, one due 2025-06-02 is out. A due date that
  // does not read is passed over without a report. The loops below dereference `next_step` and
  // `due` relying on these checks.
  auto due_now = [&](const std::optional<std::string>& by, const std::optional<std::string>& due,
                     const std::optional<std::string>& step) {
    if (by != "agent" || !due || !step) return false;
    const auto d = naf_parse_date(*due);
    return d && *d <= *day;
  };
  for (const PartyRecord& p : analysis.parties)
    if (due_now(p.next_step_by, p.due, p.next_step)) out.push_back({p.file, p.who, *p.next_step, *p.due});
  for (const OpportunityRecord& o : analysis.opportunities)
    if (due_now(o.next_step_by, o.due, o.next_step)) out.push_back({o.file, o.title, *o.next_step, *o.due});
  return out;
}

std::string team_work_block(const NotesSnapshot& notes) {
  const auto maps = list_growth_maps(notes);
  if (maps.empty()) return {};
  const MapScheme& scheme = growth_map_scheme();
  std::string lines;
  for (const auto& [name, text] : maps) {
    // Problems found while parsing are not passed on, since this text has room just for where the
    // work goes.
    Problems dropped;
    const RecordText file{fmt::format("{}/{}/map.md", scheme.maps_dir, name), text};
    const MapFile map_file = parse_map_file(scheme, name, file, dropped);
    if (!lines.empty()) lines += '\n';
    // Three cases are kept apart: no `shared` field means the question is still open, an empty
    // list means the answer was "nowhere else", and a filled list is printed joined by commas.
    // Treating the first two alike would either ask again after an answer or never ask.
    if (!map_file.shared) {
      lines += fmt::format(
          "- {}: not in `map.md` yet. If the person's note, a brief or the setup answer names a folder or a "
          "repo, "
          "that is it: write it as `shared:` and work there, with no card to confirm it. Ask once, with a "
          "card, "
          "only when nothing names one (law 14)",
          map_file.name);
    } else if (map_file.shared->empty()) {
      lines += fmt::format("- {}: none, so the team's work stays in the vault", map_file.name);
    } else {
      std::string joined;
      for (const std::string& item : *map_file.shared) {
        if (!joined.empty()) joined += ", ";
        joined += item;
      }
      lines += fmt::format("- {}: {}", map_file.name, joined);
    }
  }
  return fmt::format(
      "**Where the team keeps its work** (`shared:` in each `map.md`):\n{}\n\nKeep the team's work there: "
      "the "
      "drafts, articles and pages you write, playbooks, the ICP, learnings, and the notes a teammate would "
      "want. "
      "Keep in the vault what is mechanical (the map's records, indexes, state) and what is personal. A repo "
      "is a "
      "folder like any other: never pull, commit or push it yourself unless law 14 says so. On a shared "
      "drive "
      "(Google Drive, OneDrive, SharePoint, Dropbox) write whole files, prefer a new file to rewriting one "
      "that "
      "others share, and read a shared file again right before you change it: if a teammate changed it since "
      "you "
      "read it, leave it and write yours beside it.",
      lines);
}

std::vector<std::string> map_shared_paths(std::string_view map_text) {
  std::vector<std::string> out;
  // Items that shared_folder_path cannot turn into a path are dropped without a report; the others
  // keep their order and any repeats.
  for (const std::string& item : read_list_field(map_text, "shared"))
    if (auto path = shared_folder_path(item)) out.push_back(std::move(*path));
  return out;
}

std::optional<std::string> first_scan_done_date(std::string_view map_text) {
  // The search stays inside the frontmatter, so a "first_scan:" line in the body of the note is
  // not taken for the field.
  auto span = text::find_frontmatter(map_text, text::kHandEditedFrontmatter);
  if (!span) return std::nullopt;
  std::string_view rest = map_text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // On a last line without a newline `end` is npos, so `substr` takes all that remains, and the
    // next line then empties `rest` to end the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Files with CRLF line ends leave a carriage return here.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The key has to stand at the very start of the line. The first such line decides: if its
    // value does not read, the function returns none without looking further.
    if (!line.starts_with("first_scan:")) continue;
    // 11 is the length of "first_scan:". Quotes around the value are stripped next, so `"done
    // 2025-03-10"` reads the same as the bare text.
    std::string_view value = text::trim(line.substr(11));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (!value.starts_with("done")) return std::nullopt;
    const std::string_view date = text::trim(value.substr(4));
    // Indexes `date` without a bounds check, so the size test in the condition below has to come
    // first.
    auto digits = [&](std::size_t from, std::size_t n) {
      for (std::size_t i = from; i < from + n; ++i)
        if (date[i] < '0' || date[i] > '9') return false;
      return true;
    };
    // This checks the shape, four digits, two and two with dashes between, and not whether the
    // month and day exist in the calendar.
    if (date.size() == 10 && digits(0, 4) && date[4] == '-' && digits(5, 2) && date[7] == '-' && digits(8, 2))
      return std::string(date);
    return std::nullopt;
  }
  return std::nullopt;
}

// Works byte by byte, so a non-ASCII letter falls into a dash run: " Café & Co." first becomes
// "-caf-co-" and, with the ends cut, "caf-co".
std::string slugify(std::string_view name) {
  std::string out;
  for (char c : name) {
    c = text::ascii_lower(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  const auto first = out.find_first_not_of('-');
  // A name without an ASCII letter or digit, or an empty one, gives an empty slug, which callers
  // have to expect.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// An asset without counted pieces gives no node at all, so a count of 0 in a node means that zero
// was recorded.
std::optional<AssetPiecesNode> asset_pieces_node(const AssetRecord& asset) {
  if (!asset.pieces) return std::nullopt;
  return AssetPiecesNode{"a:" + asset.slug, asset.pieces->count, asset.pieces->what, asset.pieces->source};
}

}  // namespace tavrin::decisions
