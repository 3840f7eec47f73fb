/*
 * Turns a week's moves, the sector counts and the list of unreadable records into the words beside
 * the radar. The sector buttons, the list of moves and the "moved out" bar share one test of
 * direction, so they agree on who came closer. The side panel formats its moves through move_line,
 * which takes the short source name from move_source_label. Everything is computed from the
 * arguments, with no state kept between calls.
 */
#include "decisions/other_editions/naf_panels/radar_panels.h"

#include <fmt/format.h>

#include <algorithm>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_panels/board_utils.h"
#include "decisions/other_editions/naf_records/sector_uncounted.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

// A party without an earlier ring counts as coming from ring 0. Being placed at ring 2 is
// therefore inward, while being placed at ring 0 is not.
bool moved_inward(const Move& move) {
  return move.from.value_or(0) < move.to;
}
// Leaves out the newcomer placed at ring 0, who has not moved at all. A move with a known `from`
// is either inward or outward, never both.
bool moved_outward(const Move& move) {
  return (move.from || move.to != 0) && !moved_inward(move);
}

// The first character of each of the name's first two words, in upper case.
std::string name_initials(std::string_view name) {
  std::string initials;
  int words = 0;
  bool in_word = false;
  std::string_view rest = name;
  while (!rest.empty() && words < 2) {
    // Takes a whole character, not a byte, so an accented letter stays in one piece; its size in
    // bytes is what the view is moved on by below.
    const std::string_view first = text::first_chars(rest, 1);
    const bool blank = text::trim(first).empty();
    // A word starts at a non-blank character that follows a blank or the beginning, so repeated
    // spaces add nothing: "Ana  Rose Lee" gives "AR". A blank name gives an empty text.
    if (!blank && !in_word) {
      initials += first;
      ++words;
    }
    in_word = !blank;
    rest.remove_prefix(first.size());
  }
  return text::to_upper(initials);
}

// `because` and `cite` are filled in together or both left unset, so a line never cites a source
// without its reason.
MoveLine move_line(const Move& move, const Summary& summary, std::string_view today, const UiLocale& locale) {
  MoveLine line;
  line.slug = move.slug;
  line.initials = name_initials(move.name);
  line.name = move.name;
  line.change = ring_movement_text(move.from, move.to, summary.rings, locale);
  line.inward = moved_inward(move);
  if (move.because) {
    // Adds the closing full stop only where the reason has none: "met at the fair" gains one,
    // "signed." stays as it is.
    line.because = move.because->what.ends_with('.') ? move.because->what : move.because->what + ".";
    line.cite = fmt::format("{}{}{}", move_source_label(move.because->source), kPanelDot,
                            date_label_within_year(move.because->date, today));
  }
  return line;
}

// The part of a link after its scheme that names the host: before the first "/", "?" or "#",
// after a user's name and "@", before a ":" and its port.
std::string_view link_host(std::string_view rest) {
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return host.substr(0, host.find(':'));
}

}  // namespace

// Gives a link's bare host, or the scheme and the start of the reference, or just "photo", whose
// reference is not shown.
std::string move_source_label(const Citation& source) {
  std::string label;
  if (source.scheme == "photo") {
    label = "photo";
  } else {
    std::string_view reference = source.reference;
    // Repeats until nothing changes, since removing brackets can uncover blanks and the other way
    // round. An empty reference skips the loop.
    for (std::string_view before; before != reference;) {
      before = reference;
      reference = text::trim_chars(text::trim(reference), "<>");
    }
    std::string_view host;
    for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")})
      if (reference.starts_with(scheme)) host = link_host(reference.substr(scheme.size()));
    if (!host.empty()) {
      if (host.starts_with("www.")) host.remove_prefix(4);
      label = std::string(host);
    } else {
      // Stops before the first "@", so a mail address shows only the part in front of it. Without
      // an "@" the whole reference is kept.
      label = fmt::format("{} {}", source.scheme, reference.substr(0, reference.find('@')));
    }
  }
  // 31 characters and the ellipsis make 32, so a shortened label is as long as the longest one
  // left whole.
  if (text::char_count(label) > 32) label = std::string(text::first_chars(label, 31)) + "\u2026";
  return label;
}

std::vector<SectorButton> radar_sector_buttons(const MapScreen& view, const SchemeWords& words,
                                               const UiLocale& locale) {
  const Summary& summary = view.summary;
  std::vector<SectorButton> buttons;
  for (const std::string& sector : summary.sectors) {
    std::vector<Count> counts;
    for (const std::uint64_t ring : kInnerBandRings) {
      const Cell* cell = summary_cell(summary, sector, ring);
      // A ring without a cell counts as unknown, not as zero. Leaving it out would let a partial
      // sum pass for an exact one.
      counts.push_back(cell ? cell->count : Count::unknown());
    }
    const Count using_it = sum_estimates(counts);
    // Counts by the sector written on the move, so a move without a matching sector is on no
    // button.
    const auto moved_in = std::ranges::count_if(
        view.board.past.moves, [&](const Move& move) { return move.sector == sector && moved_inward(move); });
    SectorButton button;
    button.sector = sector;
    button.title = text::to_upper(radar_kind_label(sector, words.sector_labels));
    if (const auto n = using_it.n()) {
      const std::string count =
          (using_it.state() == Count::State::at_least ? "\u2265" : "") + std::to_string(*n);
      button.value = i18n_text("map", "n_using", {{"count", count}}, locale);
    } else {
      button.value = i18n_text("map", "unknown", {}, locale);
      button.unknown = true;
    }
    // The missing source is mentioned only when there is neither a number nor an arrival. A sector
    // with a known count and no arrivals still gets the weekly text, with 0.
    button.sub = button.unknown && moved_in == 0
                     ? i18n_text("map", "no_source", {}, locale)
                     : i18n_text("map", "moved_in_week", {{"count", std::to_string(moved_in)}}, locale);
    buttons.push_back(std::move(button));
  }
  return buttons;
}

SidePanel radar_side_panel(const MapScreen& view, const SchemeWords& words, const UiLocale& locale) {
  const Summary& summary = view.summary;
  const std::vector<Move>& moves = view.board.past.moves;
  const std::string this_week = i18n_text("map", "this_week_caps", {}, locale);
  SidePanel side;
  side.moved = {i18n_text("map", "who_moved_closer", {}, locale), this_week};
  // Two passes put inward moves before outward ones and keep the board's order within each group.
  for (const Move& move : moves)
    if (moved_inward(move)) side.moves.push_back(move_line(move, summary, view.board.today, locale));
  for (const Move& move : moves)
    if (moved_outward(move)) side.moves.push_back(move_line(move, summary, view.board.today, locale));
  if (side.moves.empty()) side.nobody_moved = i18n_text("map", "nobody_moved", {}, locale);

  FlowBlock flow;
  flow.head = {i18n_text("map", "flow", {}, locale), this_week};
  for (std::uint64_t ring = 2; ring <= 4; ++ring) {
    // A move counts at every border it crosses: from 2 to 4 it is in the bars for rings 3 and 4,
    // and a newcomer at 4 is in all three. A move from 0 to 1 is listed above but has no bar.
    const auto count = std::ranges::count_if(
        moves, [&](const Move& move) { return move.to >= ring && (!move.from || *move.from < ring); });
    flow.bars.push_back(
        {fmt::format("{} \u2192 {}", ring_name(summary.rings, ring - 1), ring_name(summary.rings, ring)),
         static_cast<std::uint64_t>(count), 0, false});
  }
  // Counts each outward move once, however many rings it crossed.
  flow.bars.push_back({i18n_text("map", "moved_out", {}, locale),
                       static_cast<std::uint64_t>(std::ranges::count_if(moves, moved_outward)), 0, true});
  // The largest bar, the outward one included, gets fraction 1 and the others a share of it. With
  // no moves the divisor is 1, so the fractions are 0 instead of 0/0.
  std::uint64_t most = 0;
  for (const FlowBar& bar : flow.bars) most = std::max(most, bar.count);
  for (FlowBar& bar : flow.bars)
    bar.fraction = static_cast<double>(bar.count) / static_cast<double>(most == 0 ? 1 : most);
  std::vector<std::string> uncounted;
  for (const std::string& sector : summary.sectors)
    if (sector_uncounted(summary, sector)) uncounted.push_back(radar_kind_label(sector, words.sector_labels));
  if (!uncounted.empty())
    flow.not_counted =
        i18n_text("map", "not_counted", {{"sectors", fmt::format("{}", fmt::join(uncounted, ", "))}}, locale);
  side.flow = std::move(flow);

  SourcesBlock sources;
  sources.head = {i18n_text("map", "sources", {}, locale), i18n_text("map", "yours_caps", {}, locale)};
  // Not set means not told yet, an empty list means there is no shared place, and only a filled
  // list marks the block as named and copies the places.
  if (!summary.shared) {
    sources.shared = i18n_text("map", "shared_unknown", {}, locale);
  } else if (summary.shared->empty()) {
    sources.shared = i18n_text("map", "shared_none", {}, locale);
  } else {
    sources.shared = i18n_text("map", "shared_named", {}, locale);
    sources.named = true;
    sources.places = *summary.shared;
  }
  side.sources = std::move(sources);
  return side;
}

std::optional<ProblemsBlock> radar_problems(const Problems& problems, const UiLocale& locale) {
  // No problems give no block at all, not a block with an empty list.
  if (problems.empty()) return std::nullopt;
  ProblemsBlock block{
      i18n_text("map", "support_details", {}, locale), i18n_text("map", "could_not_read", {}, locale), {}};
  for (const Problem& problem : problems) {
    std::string_view file = problem.file;
    // Looks for both kinds of slash, so paths written on Windows are shortened too. A bare file
    // name stays whole.
    if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos)
      file.remove_prefix(slash + 1);
    std::string line(file);
    if (problem.line) line += fmt::format(":{}", *problem.line);
    block.lines.push_back(fmt::format("{} \u2014 {}", line, problem.message));
  }
  return block;
}

}  // namespace tavrin::decisions
