/*
 * Pins the exact JSON text of the resource history writers, so a renamed, reordered or dropped key
 * fails here. Whole strings are compared because comparing parsed values could hide a change of
 * key order.
 */
#include "workers/resource_history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

namespace tavrin::workers {
namespace {

TEST(ResourceHistory, WritersKeepFieldOrderAndWriteNonFiniteAsNull) {
  // An empty history still writes its interval and both lists, as empty arrays.
  EXPECT_EQ(resource_history_write_json(ResourceHistory{}).dump(),
            R"({"interval_secs":60,"series":[],"swap":[]})");

  ResourceHistory h;
  h.series.push_back({"ollama", {{1700000000, 900, 950, 250.0}}});
  h.series.push_back({"daemon", {{1700000000, 300, 310, 0.0}, {1700000060, 301, 311, 50.5}}});
  h.swap.push_back({1700000000, 512});
  EXPECT_EQ(
      resource_history_write_json(h).dump(),
      R"({"interval_secs":60,"series":[{"proc":"ollama","points":[{"t":1700000000,"rss_mb":900,)"
      R"("footprint_mb":950,"cpu_pct":250.0}]},{"proc":"daemon","points":[{"t":1700000000,"rss_mb":300,)"
      R"("footprint_mb":310,"cpu_pct":0.0},{"t":1700000060,"rss_mb":301,"footprint_mb":311,"cpu_pct":50.5}]}],)"
      R"("swap":[{"t":1700000000,"mb":512}]})");

  // JSON has no NaN or infinity, so such a reading must come out as null while the point itself is
  // kept.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_TRUE(resource_point_write_json({-1, 1, 1, bad})["cpu_pct"].is_null());
  EXPECT_EQ(swap_point_write_json({5, 6}).dump(), R"({"t":5,"mb":6})");
  EXPECT_EQ(resource_series_write_json({"daemon", {}}).dump(), R"({"proc":"daemon","points":[]})");
}

}  // namespace
}  // namespace tavrin::workers
