/*
 * Turns a map's board into the JSON that its panels show. For each of the four date columns the
 * builder collects the past moves, the stuck parties and the next steps due, then it makes one row
 * and one ready question per party. Column numbers run from 0 to 3 and tie everything together:
 * the same number picks the label here and the bucket in the shared date helpers. Today's date
 * comes from the board itself and not from a clock, so the same input gives the same panels.
 */
#include "decisions/other_editions/naf_panels/board_panels.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/naf_ask/map_party_page.h"
#include "decisions/other_editions/naf_panels/board_utils.h"

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

struct BoardColumn {
  std::string_view horizon;
  std::string_view label;
};
// A column's place in this array is its bucket number, so reordering the entries would put labels
// over the wrong dates.
constexpr std::array<BoardColumn, 4> kBoardColumns{{{"week", "This week"},
                                                    {"weeks", "About 3 weeks"},
                                                    {"months", "About 3 months"},
                                                    {"further", "Further"}}};

// The party's slug when its record lies in a "parties" folder: the file name without ".md".
std::vector<std::string> party_file_slugs(std::string_view file) {
  const auto slash = file.find_last_of("/\\");
  // A bare file name has no folder to judge by, so "parties.md" gives no slug.
  if (slash == std::string_view::npos) return {};
  const std::string_view name = file.substr(slash + 1);
  const std::string_view folder_path = file.substr(0, slash);
  const auto parent = folder_path.find_last_of("/\\");
  // Only the folder directly above the file counts: "maps/acme/parties/ana.md" gives "ana", while
  // "maps/acme/opportunities/x.md" gives nothing. Without a second slash the whole folder path is
  // that name.
  const std::string_view folder =
      parent == std::string_view::npos ? folder_path : folder_path.substr(parent + 1);
  if (folder != "parties" || !name.ends_with(".md")) return {};
  return {std::string(name.substr(0, name.size() - 3))};
}

// These words are the values of a row's "when" member; note that a dated step is called "date"
// there.
std::string_view when_word(When when) {
  switch (when) {
    case When::overdue:
      return "overdue";
    case When::dated:
      return "date";
    case When::undated:
      return "undated";
    case When::no_step:
      return "no_step";
  }
  // Reached only by a value outside the enum, as each named one returns above.
  return "undated";
}

// Builds a party's row with the same keys in each case and null where something doesn't apply, so
// a reader needn't test whether a key exists. The year appears in a date only when it differs from
// today's.
json everyone_row(const NextAction& party, std::string_view today, const UiLocale& locale) {
  const std::string due = party.due ? date_label_within_year(*party.due, today) : std::string();
  std::string when_text;
  switch (party.when) {
    case When::overdue:
      when_text = fmt::format("Overdue since {}", due);
      break;
    case When::dated:
      when_text = fmt::format("Due {}", due);
      break;
    case When::undated:
      when_text = "No date";
      break;
    case When::no_step:
      when_text = "No next step yet";
      break;
  }
  json row{{"slug", party.slug},           {"name", party.name},
           {"ring_name", party.ring_name}, {"when", when_word(party.when)},
           {"when_text", when_text},       {"overdue", party.when == When::overdue}};
  // The next step and the offer to ask for one exclude each other: whichever side applies is
  // filled and the other is null. Both sides must set all four keys to keep the rows alike.
  if (!party.next_step) {
    row["next_step"] = json();
    row["talk"] = json();
    row["from_deal"] = json();
    row["ask_for_one"] = i18n_text("map", "ask_for_one", {}, locale);
  } else {
    row["next_step"] = *party.next_step;
    // The flag is free text, so it is parsed: " 'Yes' " counts as yes, and "no" or no flag leaves
    // null.
    row["talk"] = parse_talk_flag(party.next_step_talk) == TalkFlag::yes
                      ? json(i18n_text("map", "talk", {}, locale))
                      : json();
    row["from_deal"] =
        party.deal ? json(i18n_text("map", "from_deal", {{"deal", *party.deal}}, locale)) : json();
    row["ask_for_one"] = json();
  }
  row["last_touch"] = party.last_touch
                          ? i18n_text("map", "last_touch_on",
                                      {{"date", date_label_within_year(*party.last_touch, today)}}, locale)
                          : i18n_text("map", "never_touched", {}, locale);
  return row;
}

}  // namespace

std::vector<BoardPastItem> board_past_items(const MapScreen& view, int column, const UiLocale& locale) {
  const std::string& today = view.board.today;
  std::vector<BoardPastItem> items;
  for (const Move& move : view.board.past.moves) {
    PartyRowInput party{move.name, move.name, move.from, move.to, std::nullopt};
    // Only a move with a reason has a date to be placed by; without one the event stays empty and
    // the bucket helper decides on that alone.
    if (move.because) party.event = PartyRowEvent{move.because->date, move.because->what};
    // The bucket is checked before the row is built, so moves of other columns cost no text work.
    if (party_row_bucket(party, today) != column) continue;
    BoardRow row = party_board_row(party, today, view.summary.rings, locale);
    items.push_back({move.slug, std::move(row.line), row.moved_closer, std::move(row.date_line)});
  }
  return items;
}

FutureItem board_future_item(const Due& due, const UiLocale& locale) {
  FutureItem item;
  item.file = due.file;
  item.slugs = party_file_slugs(due.file);
  // Whose turn it is comes before lateness: an overdue step of the agent stays "on_it_caps". Only
  // a step that is neither the agent's nor theirs can become late, and that includes one with no
  // owner or an unknown one.
  if (due.next_step_by == "agent")
    item.owner_key = "on_it_caps";
  else if (due.next_step_by == "them")
    item.owner_key = "waiting_caps";
  else
    item.owner_key = due.overdue ? "late_caps" : "you_owe_caps";
  item.owner_label = i18n_text("map", item.owner_key, {}, locale);
  // The date is passed on as written, not shortened as in the rows for everyone.
  item.due_text = due.due ? *due.due : i18n_text("map", "no_date_caps", {}, locale);
  item.title = due.title;
  item.next_step = due.next_step;
  if (!due.may_contact) item.do_not_contact = i18n_text("map", "do_not_contact", {}, locale);
  return item;
}

json build_board_panels(const MapScreen& view, const UiLocale& locale) {
  const Board& board = view.board;
  json by_date = json::array();
  for (int column = 0; column < static_cast<int>(kBoardColumns.size()); ++column) {
    json past = json::array();
    for (const BoardPastItem& item : board_past_items(view, column, locale))
      past.push_back(json{{"slug", item.slug},
                          {"line", item.line},
                          {"inward", item.inward},
                          {"because", item.because ? json(*item.because) : json()}});
    json stuck = json::array();
    // Stuck parties have no date to sort them by, so they go into the first column; the others get
    // an empty array. A party without a day count ends in "stuck " with no number.
    if (column == 0)
      for (const Quiet& party : board.stuck)
        stuck.push_back(
            json{{"slug", party.slug},
                 {"text", fmt::format("{}{}stuck {}", party.name, kPanelDot,
                                      party.days ? fmt::format("{}d", *party.days) : std::string())}});
    // Holds pointers into the board's own list, which outlives the loop, so the steps can be
    // reordered without copying them.
    std::vector<const Due*> due;
    for (const Due& step : board.due)
      if (due_in_bucket(step.due, board.today, column)) due.push_back(&step);
    // Puts steps with a date text before those without and keeps the board's order inside both
    // groups. A text that is no date, such as "someday", still counts as having one.
    std::ranges::stable_partition(due, [](const Due* step) { return step->due.has_value(); });
    std::vector<FutureItem> future;
    for (const Due* step : due) future.push_back(board_future_item(*step, locale));
    json entry{{"horizon", kBoardColumns[column].horizon},
               {"label", kBoardColumns[column].label},
               {"past", std::move(past)},
               {"stuck", std::move(stuck)}};
    // Has to run before the entry is moved into the list below.
    put_future_items(entry, future);
    by_date.push_back(std::move(entry));
  }

  json everyone = json::array();
  json asks = json::object();
  for (const NextAction& party : board.by_party) {
    everyone.push_back(everyone_row(party, board.today, locale));
    // Keyed by slug, so if two parties shared one, the later question would replace the earlier.
    asks[party.slug] = i18n_text("map", "about_prefix", {{"subject", party.name}}, locale) +
                       i18n_text("map", "ask_next_step", {{"name", party.name}}, locale);
  }
  json panels{{"modes",
               {{"by_date", i18n_text("map", "by_date", {}, locale)},
                {"everyone", i18n_text("map", "everyone", {}, locale)}}},
              {"heads",
               {{"past", i18n_text("map", "past", {}, locale) + " \u2190"},
                {"now", i18n_text("map", "now", {}, locale)},
                {"future", "\u2192 " + i18n_text("map", "future", {}, locale)}}}};
  panels["by_date"] = std::move(by_date);
  // The text for an empty map is null as soon as one party exists, which lets the page choose by
  // this member alone.
  panels["everyone_empty"] =
      board.by_party.empty() ? json(i18n_text("map", "nobody_on_map", {}, locale)) : json();
  panels["everyone"] = std::move(everyone);
  panels["asks"] = std::move(asks);
  return panels;
}

}  // namespace tavrin::decisions
