// Builders of graph nodes and edges for the drawings' tests, so each fixture shows only the
// fields that matter to it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_graph/map_graph.h"

namespace tavrin::decisions::graph_tests {

// An owned page named after its slug.
inline AssetNode asset(std::string slug, std::string sector, std::optional<std::string> start,
                       std::optional<std::string> part_of = std::nullopt, std::string kind = "piece") {
  AssetNode a;
  a.id = "a:" + slug;
  a.slug = slug;
  a.name = slug;
  a.kind = std::move(kind);
  a.asset_type = "page";
  a.sector = std::move(sector);
  a.start = std::move(start);
  a.part_of = std::move(part_of);
  a.owned = true;
  return a;
}

inline AssetNode place(std::string slug, std::string sector, std::optional<std::string> start,
                       std::optional<std::string> part_of = std::nullopt) {
  return asset(std::move(slug), std::move(sector), std::move(start), std::move(part_of), "place");
}

inline GraphEdge touched(std::string from, std::string to, std::optional<std::string> date,
                         std::string what) {
  GraphEdge e;
  e.kind = "touched";
  e.from = std::move(from);
  e.to = std::move(to);
  e.date = std::move(date);
  e.what = std::move(what);
  return e;
}

}  // namespace tavrin::decisions::graph_tests
