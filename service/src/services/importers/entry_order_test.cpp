/*
 * Checks, on four entries given out of order with two sharing a time, that sorting goes by time
 * and leaves the tie in input order.
 */
#include "services/importers/entry_order.h"

#include <gtest/gtest.h>

namespace tavrin::services::importers {
namespace entry_order_test {

TEST(EntryOrderTest, SortsByTimeKeepingTies) {
  std::vector<BreadcrumbEntry> entries;
  for (auto [ts, text] : {std::pair{30, "c"}, std::pair{10, "a1"}, std::pair{20, "b"}, std::pair{10, "a2"}})
    entries.push_back({ts, "S", "d", "2024-03-05", 0.0, text, "+0000"});
  sort_entries_by_ts(entries);
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(e.text);
  // At ts 10, "a1" was pushed before "a2" and must stay ahead of it.
  EXPECT_EQ(texts, (std::vector<std::string>{"a1", "a2", "b", "c"}));
}

}  // namespace entry_order_test
}  // namespace tavrin::services::importers
