/*
 * Turns a relationship graph into one SVG string by appending elements in painting order, so
 * whatever is appended later covers what came before: sectors and ring first, then curves, then
 * node markers, and the product's disc last. The graph becomes a node table, and the cluster
 * layout computed from that table decides where nodes and labels stand. A node or edge end the
 * layout has not placed is skipped without error. The focus set is consulted throughout to choose
 * opacities, highlight colour and which counts and dates are written.
 */
#include "decisions/other_editions/naf_draw/network_svg.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "decisions/i18n/drawing_words.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/other_editions/naf_draw/svg_elements.h"
#include "decisions/other_editions/naf_draw/svg_text.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

// Half of the viewBox width 1260 written in the header: x runs from -630 to 630 with the origin at
// the centre. The two must change together, or labels are cut for the wrong width.
constexpr double kHalfWidth = 630;

// The path data together with its control point, which callers need again to aim an arrowhead or
// to place a date.
struct Curve {
  std::string d;
  Point control;
};

// A quadratic curve whose control point is the midpoint of the ends pulled 22% towards the origin,
// so curves bend towards the centre. From (100, 0) to (0, 100) the midpoint is (50, 50) and the
// control (39, 39).
Curve curve(Point p, Point q) {
  const Point c{(p.x + q.x) / 2 * 0.78, (p.y + q.y) / 2 * 0.78};
  return {"M" + svg_num(p.x) + " " + svg_num(p.y) + "Q" + svg_num(c.x) + " " + svg_num(c.y) + " " +
              svg_num(q.x) + " " + svg_num(q.y),
          c};
}

// An invisible disc wider than the markers drawn over it, whose radii are 6 to 17. The fill is
// transparent rather than none because by default SVG shapes without a fill take no pointer events
// inside.
void click_target(std::string& out, double x, double y) {
  out += "<circle cx=\"" + svg_num(x) + "\" cy=\"" + svg_num(y) + "\" r=\"18\" style=\"fill:transparent\"/>";
}

// Grows with the logarithm of the count: 9 gives 2.5, 99 gives 4. A missing count and a count
// without a number both give 1.2, while a known 0 gives 1.
double link_width(const std::optional<Count>& count) {
  if (count && count->n()) return 1 + 1.5 * std::log10(static_cast<double>(*count->n()) + 1);
  return 1.2;
}

// The text whole when it fits `room`, else its longest prefix that fits once trimmed and "…"
// appended; the whole text when not even "…" fits.
std::string fit_text(std::string_view text, double room, double char_width) {
  if (room <= 0 || static_cast<double>(text::char_count(text)) * char_width <= room) return std::string(text);
  // Byte offsets at which a character ends, starting with 0 for the empty prefix. Continuation
  // bytes (10xxxxxx) are passed over, so a cut never splits a UTF-8 character: "Bü" gives 0, 1, 3.
  std::vector<std::size_t> ends{0};
  for (std::size_t i = 0; i < text.size();) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ends.push_back(i);
  }
  // Tries the longest prefix first. The width is measured after trimming, so a prefix ending in a
  // space is judged without that space.
  for (std::size_t k = ends.size(); k-- > 0;) {
    std::string cut = std::string(text::trim_ascii(text.substr(0, ends[k]))) + "…";
    if (static_cast<double>(text::char_count(cut)) * char_width <= room) return cut;
  }
  return std::string(text);
}

// Writes two lines around the anchor's y, each cut separately to the same room because their
// character widths differ. A key without an anchor gets no label at all.
void node_label(std::string& out, const ClusterLayout& layout, std::string_view key, std::string_view first,
                std::string_view second) {
  const auto it = layout.label_anchors.find(key);
  if (it == layout.label_anchors.end()) return;
  const auto& [x, y, anchor] = it->second;
  // The room runs from the anchor to the edge the text grows towards, less a margin of 6. A start
  // anchor at x 381.5 has 630 - 6 - 381.5 = 242.5; a centred text has twice its narrower side.
  const double room = anchor == TextAnchor::start ? kHalfWidth - 6 - x
                      : anchor == TextAnchor::end ? kHalfWidth + x - 6
                                                  : 2 * std::min(kHalfWidth - 6 - x, kHalfWidth + x - 6);
  svg_text(out, x, y - 1, anchor, kMapSans, 10.5, Role::ink, "", fit_text(first, room, 5.7));
  svg_text(out, x, y + 10, anchor, kMapMono, 8, Role::inkMuted, "", fit_text(second, room, 4.9));
}

// The x that keeps a text's estimated extent within ±624.
double pushed_inside(double x, TextAnchor anchor, double width) {
  const double left = anchor == TextAnchor::start ? x : anchor == TextAnchor::end ? x - width : x - width / 2;
  // One correction for each side, zero when that side is within bounds. A start anchor at 429.99
  // with width 255 ends at 684.99, 60.99 too far, and moves to 369. A text wider than 1248 cannot
  // fit and still overhangs.
  return x + std::max(-624 - left, 0.0) - std::max(left + width - 624, 0.0);
}

}  // namespace

// The numbered steps are the painting order, so moving one changes what covers what. The layout
// must supply a label anchor for each sector in the settings.
std::string draw_graph_svg(const MapGraph& graph, const NetworkSettings& settings,
                           const DrawingWords& texts) {
  const NodeTable table = node_table(graph);
  // The reference day for the date labels; without one in the settings, the graph's own end date
  // serves.
  const std::string today = settings.today.value_or(graph.to);
  IdSet party_ids;
  for (const auto& node : table.nodes)
    if (node.type == "party") party_ids.emplace(node.id);
  const bool focus_active = settings.focus.has_value();
  // The product counts as in focus whatever the set holds, so a link to it depends on its other
  // end alone. With no focus set, everything is in focus.
  auto in_focus = [&](std::string_view id) {
    return !focus_active || id == "product" || settings.focus->contains(id);
  };

  // The parties handed to the layout as selected. Showing people selects them all, even under a
  // focus; otherwise a focus selects the parties it contains, possibly none; with neither, the
  // value stays absent.
  std::optional<IdSet> selected;
  if (settings.show_people) {
    selected = party_ids;
  } else if (settings.focus) {
    selected.emplace();
    for (const auto& id : party_ids)
      if (settings.focus->contains(id)) selected->insert(id);
  }
  // The layout receives a plain set, so an absent focus and an empty one look the same in this
  // argument. Fading relies on focus_active, which keeps them apart.
  const IdSet layout_focus = settings.focus.value_or(IdSet{});
  const ClusterLayout layout = layout_clusters(table, settings.sectors, settings.team_owners, selected,
                                               layout_focus, settings.show_archived, texts);
  // Null for a node the layout left out, which callers must check. The pointer leads into layout,
  // which stays unchanged while drawing.
  auto position = [&](std::string_view id) -> const NodePosition* {
    const auto it = layout.positions.find(id);
    return it == layout.positions.end() ? nullptr : &it->second;
  };
  auto point = [](const NodePosition& p) { return Point{p.x, p.y}; };

  std::string out;
  out.reserve(4096 + graph.nodes.size() * 600 + graph.edges.size() * 300);

  // 1. Header.
  out +=
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-630 -450 1260 900" class="naf-network" role="img">)";
  out += R"(<defs><pattern id="naf-net-hatch" patternUnits="userSpaceOnUse" width="7" height="7">)";
  // The long diagonal crosses the 7 by 7 tile and the two short strokes fill its corners, so the
  // hatch lines join without gaps where tiles meet.
  out += R"(<path d="M0 7L7 0M-1 1L1 -1M6 8L8 6" style="stroke:)" + role_css_string(Role::ruleStrong) +
         R"(;stroke-width:1"/></pattern></defs>)";

  // 2. Sectors.
  const std::size_t n = settings.sectors.size();
  // The sectors share 338 degrees, which leaves a 22 degree gap at the top, where angle 0 lies.
  // The lower bound of 1 avoids dividing by zero when there are no sectors.
  const double step = 338 / static_cast<double>(std::max<std::size_t>(n, 1));
  const std::string line_style =
      "stroke:" + role_css_string(Role::ruleStrong) + ";stroke-opacity:0.5;stroke-width:1";
  auto sector_line = [&](double angle) {
    const auto a = polar_point(50, angle), b = polar_point(380, angle);
    svg_line(out, a.x, a.y, b.x, b.y, line_style);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto& slug = settings.sectors[i];
    // Angles run clockwise from the top. One sector spans 11 to 349; two span 11 to 180 and 180 to
    // 349.
    const double s = 11 + static_cast<double>(i) * step, e = s + step;
    if (std::find(settings.uncounted_sectors.begin(), settings.uncounted_sectors.end(), slug) !=
        settings.uncounted_sectors.end()) {
      // SVG needs this flag set for an arc over 180 degrees, else it draws the shorter way round.
      // Only a single sector, 338 degrees wide, reaches that; two have 169 each.
      const char* large = e - s > 180 ? "1" : "0";
      const auto p1 = polar_point(60, s), p2 = polar_point(380, s), p3 = polar_point(380, e),
                 p4 = polar_point(60, e);
      // Out along the start angle, clockwise along the outer arc (sweep 1), in along the end
      // angle, and back along the inner arc (sweep 0).
      out += "<path d=\"M" + svg_num(p1.x) + " " + svg_num(p1.y) + "L" + svg_num(p2.x) + " " + svg_num(p2.y) +
             "A380 380 0 " + large + " 1 " + svg_num(p3.x) + " " + svg_num(p3.y) + "L" + svg_num(p4.x) + " " +
             svg_num(p4.y) + "A60 60 0 " + large + " 0 " + svg_num(p1.x) + " " + svg_num(p1.y) +
             "Z\" opacity=\"0.5\" style=\"fill:url(#naf-net-hatch)\"/>";
    }
    // Neighbours share a border, so only the first sector draws its start: two sectors give three
    // lines.
    if (i == 0) sector_line(s);
    sector_line(e);
    // Throws if the layout has no anchor for this sector, unlike node labels, which are simply
    // left out.
    const auto& anchor = layout.label_anchors.at("sector:" + slug);
    const std::string name = map_kind_label(texts, slug);
    const auto cap = texts.sector_descriptions.find(slug);
    // Upper-cased before it is measured, since that can lengthen a text: "straße" becomes
    // "STRASSE".
    const std::string caption =
        cap == texts.sector_descriptions.end() ? std::string() : text::to_upper(cap->second);
    out += "<g data-sector=\"" + xml_escape(slug) + "\">";
    // Width is estimated at half the font size per character, 8.5 units here, and 0.6 of it for
    // the caption below. Name and caption are pushed separately, so their x may differ.
    svg_text(out,
             pushed_inside(anchor.x, anchor.anchor, static_cast<double>(text::char_count(name)) * 17 * 0.5),
             anchor.y, anchor.anchor, kMapSerif, 17, Role::ink, "", name);
    svg_text(
        out,
        pushed_inside(anchor.x, anchor.anchor, static_cast<double>(text::char_count(caption)) * 8.5 * 0.6),
        anchor.y + 15, anchor.anchor, kMapMono, 8.5, Role::inkMuted, ";letter-spacing:0.02em", caption);
    out += "</g>";
  }

  // 3. The outer ring.
  out += svg_circle(
      0, 0, 380,
      "fill:none;stroke:" + role_css_string(Role::ruleStrong) + ";stroke-opacity:0.4;stroke-width:1");

  // The edges of one kind drawn as plain curves between two placed ends, faded unless both
  // ends are in focus.
  auto plain_curves = [&](std::string_view kind, std::string_view opacity_in, std::string_view opacity_out,
                          const std::string& style) {
    for (const auto& edge : graph.edges) {
      if (edge.kind != kind) continue;
      const auto *from = position(edge.from), *to = position(edge.to);
      // An edge to a party that is not shown ends here, which is how "brought" curves vanish when
      // no parties are placed.
      if (!from || !to) continue;
      const bool in = in_focus(edge.from) && in_focus(edge.to);
      out += "<path d=\"" + curve(point(*from), point(*to)).d + "\" opacity=\"";
      out += in ? opacity_in : opacity_out;
      out += "\" style=\"" + style + "\"/>";
    }
  };

  // 4. part_of.
  plain_curves(
      "part_of", "0.5", "0.11",
      "fill:none;stroke:" + role_css_string(Role::ruleStrong) + ";stroke-width:1;stroke-dasharray:1.5 3");

  // 5. links_to.
  for (const auto& edge : graph.edges) {
    if (edge.kind != "links_to") continue;
    const auto* from = position(edge.from);
    if (!from) continue;
    Point target;
    // Tested before the position lookup so that the link stops on the disc's rim, 40 from the
    // centre in the source's direction. The disc is painted last and would hide an arrowhead drawn
    // further in.
    if (edge.to == "product") {
      target = polar_point(40, from->angle);
    } else if (const auto* to = position(edge.to)) {
      target = point(*to);
    } else {
      continue;
    }
    const bool in = in_focus(edge.from) && in_focus(edge.to);
    // The highlight needs an active focus: without one every link is in focus, and all of them
    // would be highlighted.
    const std::string colour = role_css_string(focus_active && in ? Role::act : Role::ruleStrong);
    out += std::string("<g opacity=\"") + (in ? "1" : "0.22") + "\">";
    const auto c = curve(point(*from), target);
    const auto* from_node = table.find(edge.from);
    // Dashed when there is no count, or when the source is an asset planned but not started. A
    // count that is present but has no number still gives a solid line.
    const bool dashed = !edge.followed ||
                        (from_node && from_node->type == "asset" && !from_node->start && from_node->planned);
    out += "<path d=\"" + c.d + "\" style=\"fill:none;stroke:" + colour +
           ";stroke-width:" + svg_num(link_width(edge.followed)) + (dashed ? ";stroke-dasharray:4 3" : "") +
           "\"/>";
    // A quadratic curve arrives along the line from its control point to its end, so this
    // direction aligns the arrowhead with the curve.
    const double dx = target.x - c.control.x, dy = target.y - c.control.y;
    // The floor prevents a division by zero when control point and target coincide.
    const double len = std::max(std::hypot(dx, dy), 0.001);
    // u is 6 long, and b is the middle of the arrowhead's base. The corners lie 0.6 of u to either
    // side, giving a head 6 long and 7.2 wide.
    const Point u{6 * dx / len, 6 * dy / len}, b{target.x - u.x, target.y - u.y};
    out += "<path d=\"M" + svg_num(target.x) + " " + svg_num(target.y) + "L" + svg_num(b.x - 0.6 * u.y) +
           " " + svg_num(b.y + 0.6 * u.x) + "L" + svg_num(b.x + 0.6 * u.y) + " " + svg_num(b.y - 0.6 * u.x) +
           "Z\" style=\"fill:" + colour + "\"/>";
    // The curve's middle is a quarter of each end plus half the control point. With the control at
    // 0.78 of the midpoint that makes 0.5 + 0.39 = 0.89 of it, so the number sits on the curve
    // itself.
    if (edge.followed && edge.followed->n() && in)
      svg_text(out, (from->x + target.x) / 2 * 0.89, (from->y + target.y) / 2 * 0.89, TextAnchor::middle,
               kMapMono, 9.5, Role::inkBody, "", format_count_at_least(*edge.followed));
    out += "</g>";
  }

  // 6. touched, from clusters.
  for (const auto& edge : graph.edges) {
    if (edge.kind != "touched" || !edge.from.starts_with("c:")) continue;
    const auto *from = position(edge.from), *to = position(edge.to);
    if (!from || !to) continue;
    // One end in focus is enough here, unlike for links. As the product is always in focus, a
    // cluster's touch of the product never fades.
    const bool in = in_focus(edge.from) || in_focus(edge.to);
    const auto* cluster = table.find(edge.from);
    out += "<path d=\"" + curve(point(*from), point(*to)).d + "\" opacity=\"" + (in ? "0.8" : "0.22") +
           "\" style=\"fill:none;stroke:" + role_css_string(Role::ruleStrong) +
           ";stroke-width:" + svg_num(link_width(cluster ? cluster->count : std::nullopt)) +
           ";stroke-dasharray:4 3\"/>";
  }

  // 7. Each party's touches. The touched edges are grouped by their party once, in edge order,
  // rather than scanned again for every party.
  std::map<std::string_view, std::vector<const GraphEdge*>, std::less<>> touched_by;
  // The keys are views into the edges' own strings and the values point at the edges, so the graph
  // must stay unchanged while the map is used.
  for (const auto& edge : graph.edges)
    if (edge.kind == "touched") touched_by[edge.from].push_back(&edge);
  for (const auto& node : table.nodes) {
    if (node.type != "party") continue;
    const auto* p = position(node.id);
    if (!p) continue;
    std::vector<std::pair<std::string, std::optional<std::string>>> targets;
    // The first entry for a target wins, and edges are added before events. An edge dated
    // 2025-03-01 and an event dated 2025-03-02 on the same asset give one curve labelled with the
    // first date. An undated edge is not given the event's date.
    auto add = [&](std::string id, std::optional<std::string> date) {
      if (std::none_of(targets.begin(), targets.end(), [&](const auto& t) { return t.first == id; }))
        targets.emplace_back(std::move(id), std::move(date));
    };
    if (const auto it = touched_by.find(node.id); it != touched_by.end())
      for (const auto* edge : it->second) add(edge->to, edge->date);
    for (const auto& event : node.events) {
      if (!event.via) continue;
      auto id = resolve_node_key(table, *event.via);
      // Events add curves only to assets; a via that resolves to nothing or to another kind of
      // node is ignored.
      if (id && id->starts_with("a:")) add(std::move(*id), event.date);
    }
    // Only the party's own focus counts, so its touches come forward even when the touched node is
    // outside the set.
    const bool in = in_focus(node.id);
    for (const auto& [id, date] : targets) {
      const auto* q = position(id);
      if (!q) continue;
      out += std::string("<g opacity=\"") + (in ? "1" : "0.22") + "\">";
      const auto c = curve(point(*p), point(*q));
      out += "<path d=\"" + c.d + "\" style=\"fill:none;stroke:" +
             role_css_string(focus_active && in ? Role::act : Role::ruleStrong) + ";stroke-width:1.3\"/>";
      // Placed 36% of the way from the party to the control point and raised by 7, hence nearer
      // the party than the target. Faded curves carry no date.
      if (in && date && !date->empty())
        svg_text(out, p->x + 0.36 * (c.control.x - p->x), p->y + 0.36 * (c.control.y - p->y) - 7,
                 TextAnchor::middle, kMapMono, 8, Role::inkBody, "", i18n_date_label(texts, *date, today));
      out += "</g>";
    }
  }

  // 8. brought.
  plain_curves("brought", "1", "0.22",
               "fill:none;stroke:" + role_css_string(Role::act) + ";stroke-width:1.6;stroke-dasharray:4 3");

  // Opens a group and leaves it open: the caller must append the closing tag once the marker and
  // label are written.
  auto group = [&](std::string_view attr, std::string_view value, bool in) {
    out +=
        "<g " + std::string(attr) + "=\"" + xml_escape(value) + "\" opacity=\"" + (in ? "1" : "0.22") + "\">";
  };

  // 9. Clusters.
  for (const auto& node : table.nodes) {
    if (node.type != "cluster") continue;
    const auto* p = position(node.id);
    if (!p) continue;
    group("data-cluster", node.id, in_focus(node.id));
    click_target(out, p->x, p->y);
    out += svg_circle(p->x, p->y, 17,
                      "fill:" + role_css_string(Role::paperDeep) + ";stroke:" +
                          role_css_string(Role::ruleStrong) + ";stroke-width:1;stroke-dasharray:2 2");
    // The question mark stands for a cluster with no count at all; a count with an unknown number
    // goes through the formatter.
    svg_text(out, p->x, p->y, TextAnchor::middle, kMapMono, 8.5, Role::inkBody, "",
             node.count ? format_count_at_least(*node.count) : std::string("?"));
    node_label(out, layout, node.id, node.name, texts.anonymous);
    out += "</g>";
  }

  // 10. Assets.
  for (const auto& node : table.nodes) {
    if (node.type != "asset") continue;
    const auto* p = position(node.id);
    if (!p) continue;
    const bool planned_only = !node.start && node.planned;
    const bool not_ours = node.owned == false;
    const bool is_place = node.kind == "place";
    group("data-asset", node.slug.value_or(""), in_focus(node.id));
    click_target(out, p->x, p->y);
    // Hollow when merely planned, whatever the kind. Otherwise a place is filled with ink unless
    // it is not ours, and everything else gets the document colour.
    const std::string fill =
        planned_only ? "none" : role_css_string(is_place && node.owned != false ? Role::ink : Role::document);
    // Both planned and not-ours assets are dashed; the stroke colour tells them apart.
    out +=
        svg_circle(p->x, p->y, is_place ? 11 : 7,
                   "fill:" + fill + ";stroke:" + role_css_string(planned_only ? Role::act : Role::inkBody) +
                       ";stroke-width:1.5" + (planned_only || not_ours ? ";stroke-dasharray:3 2" : ""));
    node_label(out, layout, node.id, short_name(node), node_sub_label(node, texts));
    out += "</g>";
  }

  // 11. More-markers.
  for (const auto& marker : layout.more_markers) {
    // The attribute drops the "a:" prefix, but the lookups below need the full key: "a:site" is
    // written as "site" while its label anchor is "more:a:site".
    std::string_view key = marker.key;
    if (key.starts_with("a:")) key.remove_prefix(2);
    // Markers fade under any active focus, even when the place they belong to is in it.
    group("data-more", key, !focus_active);
    click_target(out, marker.x, marker.y);
    out += svg_circle(
        marker.x, marker.y, 7,
        "fill:none;stroke:" + role_css_string(Role::ruleStrong) + ";stroke-width:1;stroke-dasharray:2 2");
    // May be null, in which case the second line falls back to the general word for pieces.
    const auto* place = table.find(marker.key);
    node_label(out, layout, "more:" + marker.key,
               fill_placeholders(texts.more_count, {{"count", std::to_string(marker.count)}}),
               place && place->asset_type == "site" ? texts.pages : texts.pieces);
    out += "</g>";
  }

  // 12. Parties.
  for (const auto& node : table.nodes) {
    if (node.type != "party") continue;
    const auto* p = position(node.id);
    if (!p) continue;
    group("data-party", node.slug.value_or(""), in_focus(node.id));
    click_target(out, p->x, p->y);
    out += svg_circle(p->x, p->y, 6,
                      "fill:" + role_css_string(Role::act) + ";stroke:" + role_css_string(Role::document) +
                          ";stroke-width:1.5");
    node_label(out, layout, node.id, short_name(node), node_sub_label(node, texts));
    out += "</g>";
  }

  // 13. The product.
  out += "<circle cx=\"0\" cy=\"0\" r=\"40\" style=\"fill:" + role_css_string(Role::ink) + "\"/>";
  // A graph without a product still gets the disc and a text element, with an empty name.
  const auto* product = table.find("product");
  svg_text(out, 0, 0, TextAnchor::middle, kMapSerif, 17, Role::paper, "",
           product ? product->name : std::string_view());
  out += "</svg>";
  return out;
}

}  // namespace tavrin::decisions
