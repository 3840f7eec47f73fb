/*
 * Builds the SVG text by appending to one string from back to front, since later SVG elements
 * paint over earlier ones. One drawing object serves one call: draw settles today, the rows and
 * then the span, and the helpers read those shared values to place ticks, bars and lifelines. Rows
 * are 24 units high below a header of 106, and the row helpers look their nodes up by id in a
 * table made from the graph. An event, touch or week whose date does not read is left out while
 * the rest is drawn.
 */
#include "decisions/other_editions/naf_draw/life_svg.h"

#include <algorithm>

#include <fmt/format.h>

#include "decisions/i18n/drawing_words.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/name_and_date_text.h"
#include "decisions/other_editions/naf_draw/life_rows.h"
#include "decisions/other_editions/naf_draw/life_span.h"
#include "decisions/other_editions/naf_draw/svg_elements.h"
#include "decisions/other_editions/naf_draw/svg_text.h"
#include "decisions/other_editions/naf_graph/map_graph.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "text/case.h"
#include "time/civil.h"

namespace tavrin::decisions {
namespace {

// Opacity of what stands outside the focus set.
constexpr double kDim = 0.22;

std::int64_t first_of_month(std::int64_t day) {
  const timefmt::Date d = timefmt::civil_from_days(day);
  return timefmt::days_since_epoch({d.year, d.month, 1});
}

std::int64_t first_of_next_month(std::int64_t day) {
  const timefmt::Date d = timefmt::civil_from_days(day);
  return d.month == 12 ? timefmt::days_since_epoch({d.year + 1, 1, 1})
                       : timefmt::days_since_epoch({d.year, d.month + 1, 1});
}

// Day and short month for weekly ticks, the short month for monthly ones, in the words'
// language where it has patterns, else in English; upper case.
std::string tick_label(const DrawingWords& texts, TickScale scale, std::int64_t day) {
  const timefmt::Date d = timefmt::civil_from_days(day);
  const bool weeks = scale == TickScale::Weeks;
  // Monthly labels pass day 1, as only the month shows. An empty result means the language has no
  // pattern, and the English form below takes over.
  auto label = format_date_pattern(texts, weeks ? 1 : 4, d.year, d.month, weeks ? d.day : 1);
  if (!label)
    label = weeks ? fmt::format("{} {}", d.day, english_short_month(d.month))
                  : std::string(english_short_month(d.month));
  return text::to_upper(*label);
}

// The last two space-separated words of a date label ("May 2024" of "3 May 2024").
std::string last_two_words(const std::string& label) {
  // The views point into label, which outlives them here. Runs of spaces give empty words, which
  // are skipped, and a label of two words or fewer comes back as it was.
  std::vector<std::string_view> words;
  std::string_view rest = label;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto word = rest.substr(0, space);
    if (!word.empty()) words.push_back(word);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (words.size() <= 2) return label;
  return std::string(words[words.size() - 2]) + " " + std::string(words.back());
}

std::string_view without_prefix(std::string_view id, std::string_view prefix) {
  // An id that lacks the prefix is returned whole.
  if (id.starts_with(prefix)) id.remove_prefix(prefix.size());
  return id;
}

// Holds the graph, settings and words by reference, so they must outlive the drawing. It is good
// for one draw, which moves the finished text out.
class LifeDrawing {
 public:
  LifeDrawing(const MapGraph& graph, const LifeSettings& settings, const DrawingWords& texts)
      : graph_(graph), settings_(settings), texts_(texts), table_(node_table(graph)) {}

  std::string draw();

 private:
  // Meaningful only once draw has set span_; days outside the span land on its edges.
  double pos(std::int64_t day) const { return life_pos(span_, day); }
  double opacity_of(std::string_view id) const {
    // A missing focus leaves everything at full opacity, while a focus set that is present but
    // empty dims every id.
    return !settings_.focus || settings_.focus->contains(id) ? 1 : kDim;
  }
  void ticks(double bottom);
  void today_marker(double bottom, std::size_t rows);
  void signups();
  void asset_row(const AssetRow& row, double top, double y);
  void party_row(const PartyRow& row, double top, double y);

  const MapGraph& graph_;
  const LifeSettings& settings_;
  const DrawingWords& texts_;
  const NodeTable table_;
  std::string today_;
  std::optional<std::int64_t> today_day_;
  TimeSpan span_;
  std::string out_;
};

void LifeDrawing::ticks(double bottom) {
  const std::string style = "stroke:" + role_css_string(Role::rule) + ";stroke-width:1";
  // Ticks start from the first of the month even in weeks, so weekly ticks fall on the 1st, 8th,
  // 15th and so on of the first month, then keep stepping by seven. A span from 29 November passes
  // over 1, 8, 15 and 22 and draws its first tick on the 29th.
  for (std::int64_t tick = first_of_month(span_.start); tick <= span_.end;
       tick = span_.scale == TickScale::Weeks ? tick + 7 : first_of_next_month(tick)) {
    if (tick < span_.start) continue;
    const double x = pos(tick);
    svg_line(out_, x, 34, x, bottom, style);
    // The label begins right of its tick, so ticks near the right edge get a line but no text: one
    // at 962.66 stays bare.
    if (x < 960)
      svg_text(out_, x + 4, 28, TextAnchor::start, kMapMono, 9, Role::inkMuted, "",
               tick_label(texts_, span_.scale, tick));
  }
}

void LifeDrawing::today_marker(double bottom, std::size_t rows) {
  if (!today_day_) return;
  const double x = pos(*today_day_);
  // The shade covers the future, from today to the axis end at 990. Its height matches bottom -
  // 34, as bottom is 106 + 24 per row; change the two together.
  svg_rect(out_, x, 34, 990 - x, 72 + 24 * static_cast<double>(rows),
           "fill:" + role_css_string(Role::paperDeep) + ";fill-opacity:0.45");
  svg_line(out_, x, 12, x, bottom, "stroke:" + role_css_string(Role::ink) + ";stroke-width:1.5");
  svg_text(out_, x - 6, 14, TextAnchor::end, kMapMono, 9, Role::ink, "", texts_.past_arrow);
  svg_text(out_, x + 6, 14, TextAnchor::start, kMapMono, 9, Role::ink, "", texts_.future_arrow);
}

void LifeDrawing::signups() {
  std::vector<std::pair<std::int64_t, const Count*>> weeks;
  // Starting at 1 keeps the division below defined when every count is zero or unknown.
  std::uint64_t peak = 1;
  for (const auto& entry : graph_.signups_per_week)
    if (const auto week = life_date(entry.week)) {
      // Points at the counts inside the graph, which is not changed while drawing.
      weeks.emplace_back(*week, &entry.count);
      peak = std::max(peak, entry.count.n().value_or(0));
    }
  for (const auto& [week, count] : weeks) {
    const double x = pos(week);
    // A bar runs to the seventh day of its week, less a gap of 2. Weeks beyond the span have both
    // ends held at the same edge, so the width is floored at 2 to stay visible.
    const auto end = life_date(naf_date_text(week + 6));
    const double x2 = end ? pos(*end) : x + 4;
    const double w = std::max(x2 - x - 2, 2.0);
    if (const auto n = count->n()) {
      // Bars stand on y 96 and the peak is 48 high: a count of 3 under a peak of 12 gives 12.
      const double h = static_cast<double>(*n) / static_cast<double>(peak) * 48;
      svg_rect(out_, x, 96 - h, w, h, "fill:" + role_css_string(Role::act) + ";fill-opacity:0.75");
      svg_text(out_, x + w / 2, 96 - h - 6, TextAnchor::middle, kMapMono, 8, Role::inkBody, "",
               format_count_at_least(*count));
    } else {
      // An unknown count gets a low dashed box on the same base line, so it cannot be taken for a
      // zero.
      svg_rect(
          out_, x, 90, w, 6,
          "fill:none;stroke:" + role_css_string(Role::rule) + ";stroke-width:0.8;stroke-dasharray:1.5 1.5");
    }
  }
}

void LifeDrawing::asset_row(const AssetRow& row, double top, double y) {
  // Leaving before the group is opened keeps the tags balanced when the id has no node.
  const NodeView* asset = table_.find(row.id);
  if (!asset) return;
  life_row_group(out_, top, "data-asset", asset->slug.value_or(""), opacity_of(asset->id));
  svg_text(out_, row.piece ? 30 : 16, y, TextAnchor::start, kMapSans, 11, Role::ink, "",
           cut_with_ellipsis(asset->name, 30));
  const bool is_place = asset->kind == "place";
  // With neither a start nor a plan, the dashed line runs from the axis start to the asset's end,
  // or to today if it has none.
  if (!asset->start && !asset->planned) {
    if (const auto reference = life_date(asset->end ? *asset->end : std::string_view(today_))) {
      svg_line(out_, 250, y, pos(*reference), y,
               "stroke:" + role_css_string(Role::ruleStrong) +
                   ";stroke-opacity:0.6;stroke-width:2;stroke-dasharray:3 4");
      svg_text(out_, 254, y - 8, TextAnchor::start, kMapMono, 8, Role::inkMuted, "", texts_.start_unknown);
    }
  } else if (const auto day = life_date(asset->start ? *asset->start : *asset->planned)) {
    const bool one_day = asset->one_day == true;
    const bool planned_only = !asset->start;
    // The true start lies left of the axis, so a fading stub from 250 to 274 and a "since" label
    // stand in for it. One-day assets get no stub; their diamond is held at the edge.
    const bool lead_in = *day < span_.start && !one_day;
    if (lead_in) {
      const std::string label =
          last_two_words(i18n_date_label(texts_, asset->start ? *asset->start : *asset->planned, today_));
      svg_text(out_, 254, y - 8, TextAnchor::start, kMapMono, 8, Role::inkMuted, "",
               fill_placeholders(texts_.since_date, {{"date", label}}));
      svg_line(out_, 250, y, 274, y,
               "stroke:url(#naf-life-fade);stroke-width:" + svg_num(is_place ? 4.5 : 3));
    }
    const double xs = pos(*day);
    // No end means the asset runs on to today. An end that does not read gives no day, so the line
    // collapses to its start.
    std::optional<std::int64_t> end_day = asset->end ? life_date(*asset->end) : today_day_;
    const double xe = end_day ? pos(*end_day) : xs;
    if (one_day) {
      // A diamond reaching 5 units from its centre, solid when the day has a start and a dashed
      // outline when it is only planned.
      const std::string d = "M" + svg_num(xs) + " " + svg_num(y - 5) + "L" + svg_num(xs + 5) + " " +
                            svg_num(y) + "L" + svg_num(xs) + " " + svg_num(y + 5) + "L" + svg_num(xs - 5) +
                            " " + svg_num(y) + "Z";
      out_ += "<path d=\"" + d + "\" style=\"";
      out_ += planned_only ? "fill:none;stroke:" + role_css_string(Role::act) +
                                 ";stroke-width:1.4;stroke-dasharray:2 2"
                           : "fill:" + role_css_string(Role::inkBody);
      out_ += "\"/>";
    } else if (planned_only) {
      // A plan has no known length, so it is shown as 14 days, or as 10 units if the later date
      // does not read back.
      const auto stretch = life_date(naf_date_text(*day + 14));
      svg_line(out_, xs, y, stretch ? pos(*stretch) : xs + 10, y,
               "stroke:" + role_css_string(Role::act) + ";stroke-width:2.5;stroke-dasharray:4 3");
    } else {
      // After a stub the line picks up at 274, where the fade ends. The right end is at least xs +
      // 2, so an asset that starts and ends on one day still shows.
      svg_line(out_, lead_in ? 274 : xs, y, std::max(xs + 2, xe), y,
               "stroke:" + role_css_string(asset->owned == false ? Role::ruleStrong : Role::inkBody) +
                   ";stroke-width:" + svg_num(is_place ? 4 : 2.5) + ";stroke-linecap:round");
      // Tests for the end's text, not its day, so an end that does not read still closes the line,
      // at xs.
      if (asset->end)
        svg_line(out_, xe, y - 6, xe, y + 6,
                 "stroke:" + role_css_string(Role::inkBody) + ";stroke-width:1.5");
    }
  }
  // Begins with the quote that closes the opacity attribute of the circle below.
  const std::string dot_style = "\" style=\"fill:" + role_css_string(Role::act) +
                                ";stroke:" + role_css_string(Role::document) + ";stroke-width:1\"/>";
  // Dots come after the lifeline so that they lie on top of it. Each takes the opacity of its
  // party, which SVG multiplies with the opacity of the row's group.
  for (const auto& touch : asset_touches(table_, asset->id)) {
    const auto day = life_date(touch.date);
    if (!day) continue;
    out_ += "<circle data-party=\"" + xml_escape(without_prefix(touch.party, "p:")) + "\" cx=\"" +
            svg_num(pos(*day)) + "\" cy=\"" + svg_num(y) + "\" r=\"3.6\" opacity=\"" +
            svg_num(opacity_of(touch.party)) + dot_style;
  }
  // Closes the group that life_row_group opened.
  out_ += "</g>";
}

void LifeDrawing::party_row(const PartyRow& row, double top, double y) {
  const NodeView* party = table_.find(row.id);
  if (!party) return;
  // People rows are not dimmed, even when a focus is set.
  life_row_group(out_, top, "data-party", party->slug.value_or(""), 1);
  svg_text(out_, 16, y, TextAnchor::start, kMapSans, 11, Role::ink, "", party->name);
  svg_text(out_, 160, y, TextAnchor::start, kMapMono, 8.5, Role::inkMuted, "", party->ring_name.value_or(""));
  if (party->first_touch && today_day_)
    if (const auto first = life_date(*party->first_touch))
      svg_line(out_, pos(*first), y, pos(*today_day_), y,
               "stroke:" + role_css_string(Role::actLine) + ";stroke-width:3;stroke-linecap:round");
  const bool focused = settings_.focus_party == party->id;
  for (std::size_t k = 0; k < party->events.size(); ++k) {
    const auto& event = party->events[k];
    const auto day = life_date(event.date);
    if (!day) continue;
    const double x = pos(*day);
    // An event that came through something is a filled dot; one without is hollow, in the document
    // colour.
    out_ += svg_circle(x, y, 4.5,
                       "fill:" + role_css_string(event.via ? Role::act : Role::document) +
                           ";stroke:" + role_css_string(Role::act) + ";stroke-width:1.5");
    if (focused) {
      // The date read is its first ten characters, so the day is "MM-DD" of those.
      const std::string_view date = std::string_view(event.date).substr(5, 5);
      const std::string label =
          std::string(date) + " · " + cut_with_ellipsis(event.what.empty() ? event.event : event.what, 28);
      // Labels take turns on three levels, 9, 18 and 27 above the row, so that close events
      // overlap less. Skipped events still use up a level, as k counts them: with the third of
      // four unreadable, the fourth is back at 9.
      svg_text(out_, x, y - 9 - 9 * static_cast<double>(k % 3), TextAnchor::middle, kMapMono, 8,
               Role::inkBody, "", label);
    }
  }
  out_ += "</g>";
}

std::string LifeDrawing::draw() {
  // 1-4. Today, the layout's shown pieces, the parties and the rows.
  today_ = settings_.today.value_or(graph_.to);
  today_day_ = life_date(today_);
  // The layout and the party filter treat a missing focus as an empty one, unlike opacity_of.
  const IdSet focus = settings_.focus.value_or(IdSet{});
  const ClusterLayout layout =
      layout_clusters(table_, settings_.sectors, settings_.team_owners, std::nullopt, focus, true, texts_);
  std::vector<const NodeView*> parties;
  for (const auto& node : table_.nodes)
    if (node.type == "party" && node.first_touch && (settings_.show_people || focus.contains(node.id)))
      parties.push_back(&node);
  // Dates are compared as they are stored, and a stable sort keeps parties with equal ones in node
  // order.
  std::stable_sort(parties.begin(), parties.end(),
                   [](const NodeView* a, const NodeView* b) { return *a->first_touch < *b->first_touch; });
  std::vector<std::string> party_ids;
  for (const auto* p : parties) party_ids.emplace_back(p->id);
  const auto rows = life_rows(table_, settings_.sectors, layout.shown_pieces, settings_.expanded, party_ids);
  // Without rows this is 106, giving a view box 118 high.
  const double bottom = 106 + 24 * static_cast<double>(rows.size());

  // 5-6. The root element, and the span; nothing more when it has no scale.
  out_.reserve(2048 + rows.size() * 700);
  out_ += R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 )" + svg_num(bottom + 12) +
          R"(" class="naf-timeline" role="img">)";
  // Must precede the first call of pos, which reads this span.
  span_ = life_time_span(graph_, today_, settings_.focus_party);
  if (span_.scale == TickScale::None) return out_ + "</svg>";

  // 7. The fade of lead-in stubs.
  out_ +=
      R"(<defs><linearGradient id="naf-life-fade" gradientUnits="userSpaceOnUse" x1="250" y1="0" x2="274" y2="0">)";
  // The fade goes from the document colour at x 250 to body ink at 274. Its coordinates are in
  // user space because a gradient fitted to the object's box does not paint a horizontal line,
  // whose box has no height.
  out_ += R"(<stop offset="0" style="stop-color:)" + role_css_string(Role::document) +
          R"("/><stop offset="1" style="stop-color:)" + role_css_string(Role::inkBody) +
          R"("/></linearGradient></defs>)";

  // 8-11. Ticks, today, the title and the sign-ups.
  ticks(bottom);
  today_marker(bottom, rows.size());
  svg_text(out_, 16, 54, TextAnchor::start, kMapSerif, 14, Role::ink, "", texts_.newest_label);
  svg_text(out_, 16, 70, TextAnchor::start, kMapMono, 8.5, Role::inkMuted, "", texts_.per_week);
  signups();

  // 12. The rows.
  const double dim = settings_.focus ? kDim : 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double top = 106 + 24 * static_cast<double>(i), y = top + 12;
    // The branch is chosen at compile time by row type. The last else takes whatever type remains,
    // so a new row type needs its own branch before it.
    std::visit(
        [&](const auto& row) {
          using R = std::decay_t<decltype(row)>;
          if constexpr (std::is_same_v<R, SectorHeader>) {
            svg_text(out_, 16, y + 2, TextAnchor::start, kMapSerif, 14, Role::ink, "",
                     map_kind_label(texts_, row.sector));
          } else if constexpr (std::is_same_v<R, PeopleHeader>) {
            svg_text(out_, 16, y + 2, TextAnchor::start, kMapSerif, 14, Role::ink, "", texts_.people);
          } else if constexpr (std::is_same_v<R, QuietRow>) {
            const NodeView* place = table_.find(row.place);
            // A place that is not in the table is worded as having pieces, not pages.
            const bool site = place && place->asset_type == "site";
            life_row_group(out_, top, "data-expand", without_prefix(row.place, "a:"), dim);
            svg_text(out_, 30, y, TextAnchor::start, kMapSans, 11, Role::act, "",
                     fill_placeholders(site ? texts_.quiet_pages : texts_.quiet_pieces,
                                       {{"count", std::to_string(row.count)}}));
            out_ += "</g>";
          } else if constexpr (std::is_same_v<R, CountedRow>) {
            life_row_group(out_, top, "data-asset", without_prefix(row.place, "a:"), dim);
            svg_text(out_, 30, y, TextAnchor::start, kMapSans, 11, Role::inkMuted, "",
                     fill_placeholders(texts_.counted_not_named,
                                       {{"count", std::to_string(row.count)},
                                        {"what", row.what.empty() ? texts_.more : row.what}}));
            out_ += "</g>";
          } else if constexpr (std::is_same_v<R, AssetRow>) {
            asset_row(row, top, y);
          } else {
            party_row(row, top, y);
          }
        },
        rows[i]);
  }
  out_ += "</svg>";
  // Returning a member would copy it; the move avoids that and leaves the drawing spent.
  return std::move(out_);
}

}  // namespace

LifeSettings life_drawing_settings(const MapScreen& screen) {
  NetworkViewSeed seed = network_view_seed(screen);
  LifeSettings settings;
  settings.sectors = std::move(seed.sectors);
  settings.team_owners = std::move(seed.team_members);
  return settings;
}

void life_row_group(std::string& out, double top, std::string_view attribute, std::string_view value,
                    double opacity) {
  out += "<g ";
  out += attribute;
  // Only the value is escaped, so the attribute must be a plain name. A transparent fill still
  // receives clicks across the whole row, which a fill of none would not.
  out += "=\"" + xml_escape(value) + "\" opacity=\"" + svg_num(opacity) + "\">";
  svg_rect(out, 0, top, 1000, 24, "fill:transparent");
}

std::string draw_life_svg(const MapGraph& graph, const LifeSettings& settings, const DrawingWords& texts) {
  return LifeDrawing(graph, settings, texts).draw();
}

}  // namespace tavrin::decisions
