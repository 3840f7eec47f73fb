/*
 * Sorts small JSON lists with each comparison and checks the resulting text, covering the fallback
 * keys and ties as well as plain ordering.
 */
#include "mcp/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tavrin::mcp {
namespace {

using nlohmann::json;

// Uses a stable sort because the expected texts fix the order of tied rows too. The result is
// dumped with object keys in alphabetical order, which is why `distance_m` comes before `id` in
// the wanted text whatever the input order.
std::string sorted(const char* rows, bool (*less)(const json&, const json&)) {
  json list = json::parse(rows);
  std::vector<json> v(list.begin(), list.end());
  std::stable_sort(v.begin(), v.end(), less);
  return json(v).dump();
}

TEST(ListOrderTest, DistanceNearestFirstMissingLastStable) {
  struct Case {
    const char* rows;
    const char* want;
  };
  // A distance of "5" is text, so its row counts as having none and stays between its untouched
  // neighbours. 3 and 3.0 tie and keep input order, while 1e308 is still below the fallback key.
  const Case cases[] = {
      {R"([{"distance_m":12.5},{"distance_m":3},{"distance_m":7.25}])",
       R"([{"distance_m":3},{"distance_m":7.25},{"distance_m":12.5}])"},
      {R"([{"id":1},{"id":2,"distance_m":"5"},{"distance_m":4},[1],null])",
       R"([{"distance_m":4},{"id":1},{"distance_m":"5","id":2},[1],null])"},
      {R"([{"id":"int","distance_m":3},{"id":"float","distance_m":3.0},{"id":"neg","distance_m":-1}])",
       R"([{"distance_m":-1,"id":"neg"},{"distance_m":3,"id":"int"},{"distance_m":3.0,"id":"float"}])"},
      {R"([{"id":1},{"id":2,"distance_m":1e308}])", R"([{"distance_m":1e+308,"id":2},{"id":1}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.rows, compare_by_distance_m), c.want) << c.rows;
}

TEST(ListOrderTest, NameInByteOrderMissingFirst) {
  struct Case {
    const char* rows;
    const char* want;
  };
  // "Z" (0x5A) sorts before "a" (0x61), and "é", whose first UTF-8 byte is 0xC3, after "z" (0x7A).
  // A prefix comes before the longer name.
  const Case cases[] = {
      {R"([{"name":"alpha"},{"name":"Zeta"}])", R"([{"name":"Zeta"},{"name":"alpha"}])"},
      {R"([{"name":"search_all"},{"name":"search"}])", R"([{"name":"search"},{"name":"search_all"}])"},
      {R"([{"name":"a"},{"id":1},{"name":2},"x"])", R"([{"id":1},{"name":2},"x",{"name":"a"}])"},
      {R"([{"name":"é"},{"name":"z"}])", R"([{"name":"z"},{"name":"é"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.rows, compare_by_name), c.want) << c.rows;
}

}  // namespace
}  // namespace tavrin::mcp
