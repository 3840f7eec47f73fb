/*
 * Computes the positions and label anchors of the circular map in a fixed order of steps. Sector
 * slugs become wedges, and visible assets, clusters and selected parties get polar positions from
 * the wedge they belong to. The label steps then work greedily on a shared list of occupied boxes:
 * cluster, asset and marker labels are tested against the boxes recorded so far and add their own.
 * Earlier labels therefore win the room, and a change in the order of steps or nodes can move
 * later ones. Assets may shift to make their label fit, while clusters, markers and parties keep
 * their points.
 */
#include "decisions/other_editions/naf_draw/cluster_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "decisions/i18n/drawing_words.h"
#include "decisions/i18n/plural_text.h"
#include "text/case.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

// The wedges run from 11 to 349 degrees, which leaves a gap of 22 degrees centred on straight up.
constexpr double kSpan = 338;
constexpr double kFirstAngle = 11;

struct Box {
  double x0, y0, x1, y1;
};

// The comparisons are strict, so boxes that merely share an edge do not overlap. Labels placed
// flush against a node's box rely on this.
bool overlaps(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

struct Obstacles {
  std::vector<Box> boxes;
  bool free(const Box& box) const {
    return std::none_of(boxes.begin(), boxes.end(), [&](const Box& b) { return overlaps(box, b); });
  }
};

// Estimates the width from character counts, as no font is measured here; the wider line decides.
// Ten characters over twelve give max(57, 58.8) = 58.8.
double label_width(std::string_view first, std::string_view second) {
  return std::max(static_cast<double>(text::char_count(first)) * 5.7,
                  static_cast<double>(text::char_count(second)) * 4.9);
}

// Such pieces are shown whatever the cap of their place, see step 4.
bool planned_only(const NodeView& n) {
  return !n.start && n.planned;
}

// 32-bit FNV-1a that folds in one code point at a time instead of one byte; for ASCII text both
// give the same value. Party positions derive from it, so a change here moves every selected party
// whose hash changes.
std::uint32_t fnv1a_code_points(std::string_view s) {
  std::uint32_t h = 2166136261u;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = b;
    std::size_t len = 1;
    // The thresholds are tested from the highest down, because a four-byte lead also passes the
    // lower tests. The mask keeps the payload bits of the lead byte.
    if (b >= 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      len = 2;
    }
    // The bound on i + k keeps a sequence cut off by the end of the text from being read past it.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    h ^= cp;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::string_view asset_date_key(const NodeView& n) {
  if (n.start) return *n.start;
  if (n.planned) return *n.planned;
  return {};
}

// Minus the cosine because y grows downwards in SVG: angle 0 gives (0, -radius) and angle 90 gives
// (radius, 0).
Point polar_point(double radius, double angle) {
  const double rad = angle * std::numbers::pi / 180;
  return {radius * std::sin(rad), -radius * std::cos(rad)};
}

// Returns a pointer into `sectors`, valid only while that vector stays unchanged. layout_clusters
// compares this address to tell apart wedges that share a slug.
const LayoutSector* node_sector(const std::vector<LayoutSector>& sectors, const NodeView& node) {
  if (sectors.empty() || !node.sector) return nullptr;
  const auto& slug = *node.sector;
  for (const auto& s : sectors) {
    if (s.slug != slug) continue;
    // A node with an owner accepts a wedge of the same owner or of none; a node without an owner
    // accepts only an ownerless wedge here.
    if (node.owner ? (!s.owner || *s.owner == *node.owner) : !s.owner) return &s;
  }
  // Falls back to the first wedge of the slug, so an owner without a wedge still gets a place:
  // with wedges for A and B, a node of Z lands in A's.
  for (const auto& s : sectors)
    if (s.slug == slug) return &s;
  return nullptr;
}

std::string node_sub_label(const NodeView& node, const DrawingWords& texts) {
  if (node.type == "party") return std::string(node.ring_name.value_or(""));
  if (node.type == "cluster") return texts.anonymous;
  std::string text;
  if (node.asset_type && !node.asset_type->empty())
    text = *node.asset_type;
  else if (node.kind)
    text = *node.kind;
  // The wordings nest in this order, each taking the text so far as its kind, so a planned asset
  // that is not ours carries both.
  if (!node.start && node.planned) text = fill_placeholders(texts.planned, {{"kind", text}});
  // An asset marked one_day has an end without counting as archived, as in the visibility test of
  // layout_clusters.
  if (node.end && node.one_day != true) text = fill_placeholders(texts.archived, {{"kind", text}});
  // Needs an explicit false; an unset `owned` adds nothing.
  if (node.owned == false) text = fill_placeholders(texts.not_ours, {{"kind", text}});
  return text;
}

bool is_top_level_asset(const NodeView& asset, const IdSet& ids) {
  if (asset.kind == "place") return true;
  // layout_clusters passes the visible assets of one wedge, so a piece whose place is hidden or
  // stands in another wedge becomes top level instead of vanishing.
  return !ids.contains(asset.part_of.value_or(""));
}

std::size_t piece_cap(double slot) {
  // The arc on each ring is floored on its own before adding, since a piece can't straddle two
  // rings. For 30 degrees the arcs are about 128 and 149 units, giving 2 + 3 = 5.
  const auto cap = static_cast<std::size_t>(std::floor(slot * 245 * std::numbers::pi / 180 / 44)) +
                   static_cast<std::size_t>(std::floor(slot * 285 * std::numbers::pi / 180 / 44));
  return cap < 5 ? 4 : cap;
}

std::string cut_with_ellipsis(std::string_view text, std::size_t n) {
  if (text::char_count(text) <= n) return std::string(text);
  std::size_t i = 0;
  // Stops one character short so that the ellipsis is the nth: "Grünwald" with n = 4 keeps three
  // characters and becomes "Grü…".
  for (std::size_t kept = 0; kept + 1 < n && i < text.size(); ++kept) {
    // Steps over one lead byte and then its continuation bytes, so the cut can't fall inside a
    // character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i)) + "…";
}

// A node that finds no wedge, an asset that is hidden and a piece folded into a marker get no
// entry in `positions`. The label steps take that missing entry as the sign to skip a node, so
// positions must be complete before they start.
ClusterLayout layout_clusters(const NodeTable& nodes, const std::vector<std::string>& sector_slugs,
                              const std::vector<std::string>& team_owners,
                              const std::optional<IdSet>& selected_parties, const IdSet& focus,
                              bool show_archived, const DrawingWords& texts) {
  ClusterLayout out;
  const std::size_t n = sector_slugs.size();
  // The lower bound of 1 avoids a division by zero when there are no sectors. Five sectors get 338
  // / 5 = 67.6 degrees each.
  const double step = kSpan / static_cast<double>(std::max<std::size_t>(n, 1));

  // 1. Sectors.
  std::vector<LayoutSector> sectors;
  for (std::size_t i = 0; i < n; ++i) {
    const double start = kFirstAngle + static_cast<double>(i) * step;
    const auto& slug = sector_slugs[i];
    if (slug == "team" && !team_owners.empty()) {
      const double m = static_cast<double>(team_owners.size());
      // The owners share the sector's arc evenly in list order: three owners in a wedge of 67.6
      // degrees get about 22.5 each.
      for (std::size_t j = 0; j < team_owners.size(); ++j)
        sectors.push_back({slug, team_owners[j], start + static_cast<double>(j) * step / m,
                           start + static_cast<double>(j + 1) * step / m});
    } else {
      sectors.push_back({slug, std::nullopt, start, start + step});
    }
  }

  // 2. Visible assets.
  std::vector<const NodeView*> visible;
  // The pointers collected here and below lead into nodes.nodes, which must not change during the
  // layout.
  for (const auto& node : nodes.nodes)
    if (node.type == "asset" &&
        (show_archived || !node.end || node.one_day == true || focus.contains(node.id)))
      visible.push_back(&node);

  // Weights are asked for in several orders; all of them are worked out once.
  const auto weights = asset_weights(nodes);
  auto weight = [&](const NodeView& a) {
    const auto it = weights.find(a.id);
    return it == weights.end() ? asset_weight(nodes, a.id) : it->second;
  };
  // Compares the dates as text, which puts ISO dates in time order and an empty key first. Equal
  // dates fall to the id, so the result doesn't hang on node order.
  auto date_less = [](const NodeView* a, const NodeView* b) {
    const auto ka = asset_date_key(*a), kb = asset_date_key(*b);
    return ka != kb ? ka < kb : a->id < b->id;
  };
  // Despite its name it puts the heavier asset first.
  auto weight_less = [&](const NodeView* a, const NodeView* b) {
    const auto wa = weight(*a), wb = weight(*b);
    return wa != wb ? wa > wb : a->id < b->id;
  };
  // Decides which pieces survive the cap: heavier first, then the later date, undated after dated,
  // then id. The dates run opposite to date_less, which only arranges the pieces that were chosen.
  auto piece_less = [&](const NodeView* a, const NodeView* b) {
    const auto wa = weight(*a), wb = weight(*b);
    if (wa != wb) return wa > wb;
    const auto ka = asset_date_key(*a), kb = asset_date_key(*b);
    if (ka != kb) {
      if (ka.empty()) return false;
      if (kb.empty()) return true;
      return ka > kb;
    }
    return a->id < b->id;
  };
  // The angle is kept with the point because the label steps start from it when they shift a node.
  auto place = [&](std::string_view id, double radius, double angle) {
    const auto p = polar_point(radius, angle);
    out.positions.insert_or_assign(std::string(id), NodePosition{p.x, p.y, angle});
  };

  // 3. The product.
  out.positions.insert_or_assign("product", NodePosition{0, 0, 0});

  std::vector<const NodeView*> clusters;
  for (const auto& node : nodes.nodes)
    if (node.type == "cluster") clusters.push_back(&node);
  std::stable_sort(clusters.begin(), clusters.end(), [](auto* a, auto* b) { return a->id < b->id; });

  // 4. Each sector.
  for (std::size_t si = 0; si < sectors.size(); ++si) {
    const auto& sector = sectors[si];
    const double span = sector.end - sector.start;
    std::vector<const NodeView*> members;
    IdSet ids;
    for (const auto* a : visible)
      if (node_sector(sectors, *a) == &sector) {
        members.push_back(a);
        ids.emplace(a->id);
      }
    std::vector<const NodeView*> top;
    for (const auto* a : members)
      if (is_top_level_asset(*a, ids)) top.push_back(a);
    // Date order becomes clockwise order, with undated assets at the start of the wedge.
    std::stable_sort(top.begin(), top.end(), date_less);
    // Each top-level asset gets an equal slot and stands in its middle; a single one stands in the
    // middle of the wedge.
    const double slot = span / static_cast<double>(std::max<std::size_t>(top.size(), 1));
    const double half = slot / 2;
    const std::size_t cap = piece_cap(slot);

    for (std::size_t i = 0; i < top.size(); ++i) {
      const auto& asset = *top[i];
      const double a = sector.start + static_cast<double>(i) * slot;
      if (asset.kind != "place") {
        // Neighbours alternate between the two rings, which sets them 40 units apart in radius as
        // well as in angle.
        place(asset.id, i % 2 == 0 ? 245 : 285, a + half);
        continue;
      }
      place(asset.id, i % 2 == 0 ? 160 : 185, a + half);

      std::vector<const NodeView*> pieces;
      // Looks among this wedge's members only; pieces of this place in other wedges are top level
      // there and aren't counted here.
      for (const auto* m : members)
        if (m->part_of && *m->part_of == asset.id) pieces.push_back(m);
      std::stable_sort(pieces.begin(), pieces.end(), piece_less);
      std::vector<const NodeView*> shown;
      std::vector<bool> taken(pieces.size(), false);
      // Focused and planned-only pieces enter first and may exceed the cap; the next loop fills
      // whatever room is left. With a cap of 4 and six focused pieces, six are shown and nothing
      // is added.
      for (std::size_t j = 0; j < pieces.size(); ++j)
        if (focus.contains(pieces[j]->id) || planned_only(*pieces[j])) {
          shown.push_back(pieces[j]);
          taken[j] = true;
        }
      for (std::size_t j = 0; j < pieces.size(); ++j)
        if (!taken[j] && shown.size() < cap) shown.push_back(pieces[j]);
      // Copied before `shown` is put in date order: the weight rank picks the ring, the date order
      // picks the angle.
      std::vector<const NodeView*> by_weight = shown;
      std::stable_sort(by_weight.begin(), by_weight.end(), weight_less);
      std::stable_sort(shown.begin(), shown.end(), date_less);
      std::vector<std::string> shown_ids;
      for (const auto* p : shown) shown_ids.emplace_back(p->id);
      out.shown_pieces.insert_or_assign(std::string(asset.id), std::move(shown_ids));

      std::uint64_t extra = 0;
      bool collapsed = false;
      if (nodes.graph)
        for (const auto& c : nodes.graph->places_collapsed)
          if (c.place == asset.id) {
            collapsed = true;
            // An unknown count adds nothing to the number, but the entry still causes a marker
            // because `collapsed` is already set.
            if (c.pieces.state() != Count::State::unknown) extra = *c.pieces.n();
            break;
          }
      // `shown` is drawn from `pieces`, so the subtraction can't wrap. Ten pieces with four shown
      // and a collapsed count of 12 give 18.
      const std::uint64_t more = pieces.size() - shown.size() + extra;
      const bool marker = more > 0 || collapsed;
      // The marker takes a share of its own behind the last piece. Four pieces and a marker in a
      // slot of 16.9 degrees get 3.38 each, and the marker stands 4.5 × 3.38 = 15.21 degrees into
      // the slot.
      const double sub =
          slot / static_cast<double>(std::max<std::size_t>(shown.size() + (marker ? 1 : 0), 1));
      for (std::size_t j = 0; j < shown.size(); ++j) {
        // The heaviest piece has rank 0 and stands on the inner ring, the second on the outer and
        // so on, wherever their dates put them in angle.
        const auto rank = static_cast<std::size_t>(std::find(by_weight.begin(), by_weight.end(), shown[j]) -
                                                   by_weight.begin());
        place(shown[j]->id, rank % 2 == 0 ? 245 : 285, a + (static_cast<double>(j) + 0.5) * sub);
      }
      if (marker) {
        const std::size_t s = shown.size();
        const auto p = polar_point(s % 2 == 0 ? 245 : 285, a + (static_cast<double>(s) + 0.5) * sub);
        out.more_markers.push_back({std::string(asset.id), more, p.x, p.y});
      }
    }

    // Clusters go to the first wedge of the slug only.
    bool first = true;
    for (std::size_t k = 0; k < si; ++k)
      if (sectors[k].slug == sector.slug) first = false;
    if (first) {
      std::vector<const NodeView*> mine;
      for (const auto* c : clusters)
        if (c->sector && *c->sector == sector.slug) mine.push_back(c);
      // Spreads the clusters evenly over this wedge: two stand at a quarter and three quarters of
      // it.
      for (std::size_t k = 0; k < mine.size(); ++k)
        place(mine[k]->id, 340,
              sector.start + (static_cast<double>(k) + 0.5) * span / static_cast<double>(mine.size()));
    }
  }

  // 5. Selected parties.
  if (selected_parties)
    for (const auto& node : nodes.nodes) {
      if (node.type != "party" || !selected_parties->contains(node.id)) continue;
      const auto* s = node_sector(sectors, node);
      if (!s) continue;
      // The hash gives a steady fraction between 0.1 and 0.8992, which keeps the party off the
      // wedge's edges. A remainder of 498 gives 0.1 + 0.3984 = 0.4984. Since only the id and the
      // wedge count, selecting further parties doesn't move this one.
      const double f = 0.1 + 0.8 * static_cast<double>(fnv1a_code_points(node.id) % 1000) / 1000;
      place(node.id, 372, s->start + (s->end - s->start) * f);
    }

  // 6. Obstacles.
  Obstacles obstacles;
  // Reserves the centre for the product before any label is tested.
  obstacles.boxes.push_back({-44, -44, 44, 44});

  // 7. Sector labels.
  for (std::size_t i = 0; i < n; ++i) {
    // Runs over the slugs, not the wedges, so a split team gets one label in the middle of its
    // whole arc. A slug listed twice keeps the anchor of its last listing, though both boxes are
    // recorded.
    const auto& slug = sector_slugs[i];
    const auto p = polar_point(432, kFirstAngle + static_cast<double>(i) * step + step / 2);
    const auto name = map_kind_label(texts, slug);
    const auto it = texts.sector_descriptions.find(slug);
    const auto caption = it == texts.sector_descriptions.end() ? std::string() : text::to_upper(it->second);
    const double w = std::max(static_cast<double>(text::char_count(name)) * 5.7 * 1.5,
                              static_cast<double>(text::char_count(caption)) * 4.9);
    TextAnchor anchor = TextAnchor::middle;
    double x0 = p.x - w / 2;
    // Within 40 units of the vertical axis the label is centred; further out it starts or ends at
    // the point, so that it grows away from the circle.
    if (p.x > 40) {
      anchor = TextAnchor::start;
      x0 = p.x;
    } else if (p.x < -40) {
      anchor = TextAnchor::end;
      x0 = p.x - w;
    }
    out.label_anchors.insert_or_assign("sector:" + slug, LabelAnchor{p.x, p.y, anchor});
    obstacles.boxes.push_back({x0, p.y - 12, x0 + w, p.y + 22});
  }

  // 8. Cluster obstacles, then 9. their labels.
  for (const auto& node : nodes.nodes) {
    // The boxes of all placed clusters go in before the first cluster label is tested, so a label
    // also avoids clusters that come later in node order.
    if (node.type != "cluster") continue;
    if (auto it = out.positions.find(node.id); it != out.positions.end())
      obstacles.boxes.push_back({it->second.x - 17, it->second.y - 17, it->second.x + 17, it->second.y + 17});
  }
  for (const auto& node : nodes.nodes) {
    if (node.type != "cluster") continue;
    const auto it = out.positions.find(node.id);
    if (it == out.positions.end()) continue;
    const auto [x, y, theta] = it->second;
    const double w = label_width(node.name, texts.anonymous), h = w / 2;
    struct Candidate {
      LabelAnchor anchor;
      Box box;
    };
    const auto outer = polar_point(370, theta), inner = polar_point(304, theta);
    // Both the first choice and the fallback when every candidate is blocked.
    const Candidate outside{{outer.x, outer.y - 4, TextAnchor::middle},
                            {outer.x - h, outer.y - 4 - 7, outer.x + h, outer.y - 4 + 17}};
    // Tried in order: further out, beside, below, above, and towards the centre. The cluster's own
    // box is among the obstacles, so a wide centred label further out is refused when the cluster
    // lies sideways.
    const Candidate candidates[] = {
        outside,
        x >= -4 ? Candidate{{x + 22, y, TextAnchor::start}, {x + 22, y - 9, x + 22 + w, y + 15}}
                : Candidate{{x - 22, y, TextAnchor::end}, {x - 22 - w, y - 9, x - 22, y + 15}},
        {{x, y + 24, TextAnchor::middle}, {x - h, y + 17, x + h, y + 41}},
        {{x, y - 40, TextAnchor::middle}, {x - h, y - 47, x + h, y - 23}},
        {{inner.x, inner.y - 4, TextAnchor::middle},
         {inner.x - h, inner.y - 4 - 7, inner.x + h, inner.y - 4 + 17}},
    };
    const Candidate* chosen = &outside;
    for (const auto& c : candidates)
      if (obstacles.free(c.box)) {
        chosen = &c;
        break;
      }
    // Recorded even when the fallback overlaps something, so that later labels keep clear of it.
    obstacles.boxes.push_back(chosen->box);
    out.label_anchors.insert_or_assign(std::string(node.id), chosen->anchor);
  }

  // 10. Assets: places in node order, then the others by weight.
  std::vector<const NodeView*> assets, others;
  // Places come first and so have first choice of the room around them.
  for (const auto& node : nodes.nodes) {
    if (node.type != "asset" || !out.positions.contains(node.id)) continue;
    (node.kind == "place" ? assets : others).push_back(&node);
  }
  // Heavier assets choose before lighter ones, so crowding tends to shift the lighter ones.
  std::stable_sort(others.begin(), others.end(), weight_less);
  assets.insert(assets.end(), others.begin(), others.end());
  for (const auto* asset : assets) {
    // A reference into `positions`: assigning to it at the end of the loop stores the shifted
    // point.
    auto& pos = out.positions.find(asset->id)->second;
    const double g = asset->kind == "place" ? 11 : 7;
    const double theta = pos.angle, rho = std::hypot(pos.x, pos.y);
    // Turns are held to five degrees either way unless a wedge of the asset's slug contains its
    // angle. The tolerance of 0.01 allows for rounding at the edges, and matching by angle finds
    // the right wedge of a split team without looking at owners.
    double lo = theta - 5, hi = theta + 5;
    for (const auto& s : sectors)
      if (asset->sector && s.slug == *asset->sector && s.start - 0.01 <= theta && theta <= s.end + 0.01) {
        lo = s.start;
        hi = s.end;
        break;
      }
    // The asset's own spot is tested first, then shifts along the radius, then turns, so the first
    // free candidate changes the angle only when no radius fits.
    std::vector<std::pair<double, double>> candidates{{rho, theta}};
    // Shifted radii stay short of the cluster boxes, which begin at 340 - 17 = 323. From 285 the
    // shifts to 303 and 267 qualify, while 321 is dropped.
    for (double d : {18.0, 36.0, -18.0})
      if (80 < rho + d && rho + d < 318) candidates.emplace_back(rho + d, theta);
    // A turn must end more than one degree inside the wedge. In a wedge from 11 to 27.9 an asset
    // at 19.45 may turn by 4 degrees but not by 8.
    for (double d : {4.0, -4.0, 8.0, -8.0, 12.0, -12.0})
      if (lo + 1 < theta + d && theta + d < hi - 1) {
        candidates.emplace_back(rho, theta + d);
        candidates.emplace_back(rho + 18, theta + d);
      }
    const std::string sub = node_sub_label(*asset, texts);
    const double w = label_width(short_name(*asset), sub);
    // The label stands right of the node from x = -4 on and left of it otherwise, so a shifted
    // candidate may change sides. The offset g + 5 clears the node's own box.
    auto label_at = [&](double x, double y) {
      return x >= -4 ? std::pair{LabelAnchor{x + g + 5, y, TextAnchor::start},
                                 Box{x + g + 5, y - 9, x + g + 5 + w, y + 15}}
                     : std::pair{LabelAnchor{x - g - 5, y, TextAnchor::end},
                                 Box{x - g - 5 - w, y - 9, x - g - 5, y + 15}};
    };
    // Starts from the asset's own spot, which stays in force when no candidate is free, even if it
    // overlaps.
    NodePosition taken = pos;
    auto [anchor, box] = label_at(pos.x, pos.y);
    for (const auto& [radius, angle] : candidates) {
      const auto p = polar_point(radius, angle);
      const auto [a, b] = label_at(p.x, p.y);
      // The label and the node itself must both fit, since the node moves along with its label.
      if (obstacles.free(b) && obstacles.free({p.x - g, p.y - g, p.x + g, p.y + g})) {
        taken = {p.x, p.y, angle};
        anchor = a;
        box = b;
        break;
      }
    }
    obstacles.boxes.push_back(box);
    obstacles.boxes.push_back({taken.x - g, taken.y - g, taken.x + g, taken.y + g});
    pos = taken;
    out.label_anchors.insert_or_assign(std::string(asset->id), anchor);
  }

  // 11. More-marker labels.
  for (const auto& marker : out.more_markers) {
    const auto* place_node = nodes.find(marker.key);
    const std::string first = fill_placeholders(texts.more_count, {{"count", std::to_string(marker.count)}});
    const std::string& second = place_node && place_node->asset_type == "site" ? texts.pages : texts.pieces;
    const double w = label_width(first, second), h = w / 2;
    const double x = marker.x, y = marker.y;
    LabelAnchor anchor{x, y + 16, TextAnchor::middle};
    Box box{x - h, y + 9, x + h, y + 33};
    // Only the spot below is tested; when it is taken, the label goes above whatever stands there.
    if (!obstacles.free(box)) {
      anchor = {x, y - 30, TextAnchor::middle};
      box = {x - h, y - 37, x + h, y - 13};
    }
    obstacles.boxes.push_back(box);
    // Markers enter the obstacles only in this step, so the asset labels of step 10 were placed
    // without regard to them.
    obstacles.boxes.push_back({x - 7, y - 7, x + 7, y + 7});
    out.label_anchors.insert_or_assign("more:" + marker.key, anchor);
  }

  // 12. Party labels.
  for (const auto& node : nodes.nodes) {
    // Party labels take the side given by x without a test and record no box; nothing is placed
    // after them.
    if (node.type != "party") continue;
    const auto it = out.positions.find(node.id);
    if (it == out.positions.end()) continue;
    const double x = it->second.x, y = it->second.y;
    out.label_anchors.insert_or_assign(std::string(node.id), x >= -4
                                                                 ? LabelAnchor{x + 11, y, TextAnchor::start}
                                                                 : LabelAnchor{x - 11, y, TextAnchor::end});
  }
  return out;
}

}  // namespace tavrin::decisions
