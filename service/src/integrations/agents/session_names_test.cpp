/*
 * Pins the text rules of session names with literal inputs: slugs, vault tags, the parts of a
 * scheduled round's name and the pick of the newest round. Longer rule sets run through a table of
 * cases whose input is printed on failure; the rest are single checks. The cases share no state,
 * so they hold in any order.
 */
#include "integrations/agents/session_names.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::agents {
namespace {

TEST(SessionNames, KebabSlugs) {
  // The limit is 64 characters: this one passes, and the same text with one more letter is
  // refused.
  const std::string longest(64, 'a');
  struct Case {
    std::string text;
    std::optional<std::string> slug;
  } cases[] = {
      {"  household \t", "household"},
      {"my-studio-2", "my-studio-2"},
      {longest, longest},
      {longest + "a", std::nullopt},
      {"-a", std::nullopt},
      {"a-", std::nullopt},
      {"a--b", std::nullopt},
      {"", std::nullopt},
      {"My Studio", std::nullopt},
      {"caf\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_kebab_slug(c.text), c.slug) << c.text;
}

TEST(SessionNames, VaultTags) {
  // The 64-bit FNV-1a hash of "abc" is e71fa2190541574b; its halves xored, e71fa219 ^ 0541574b,
  // give e25ef552.
  EXPECT_EQ(vault_path_fnv_tag("abc"), "ve25ef552");
  EXPECT_EQ(vault_path_fnv_tag("C:\\Vault"), "v6efd14a7");
  EXPECT_EQ(vault_path_fnv_tag(""), "v4fd0bfc1");
  // The path's text counts as spelled, so a trailing slash changes the tag: callers must spell one
  // folder the same way each time.
  EXPECT_NE(vault_path_fnv_tag("/v/a"), vault_path_fnv_tag("/v/a/"));
  EXPECT_FALSE(is_vault_tag("vABCDEF12"));
  EXPECT_FALSE(is_vault_tag("v1234567"));
  EXPECT_EQ(session_name_vault_tag("qbl-troubleshoot-v6efd14a7-1734270000"), "v6efd14a7");
  EXPECT_EQ(session_name_vault_tag("qbl-troubleshoot-1734270000"), std::nullopt);
  // A well-formed tag is not enough: the start after it must be a number to its last character.
  EXPECT_EQ(session_name_vault_tag("qbl-x-v6efd14a7-17342x"), std::nullopt);
}

TEST(SessionNames, RoundSessionNames) {
  using R = RoundSessionName;
  // Expected values follow the field order of R, with the map after the tag although the name
  // carries it before.
  struct Case {
    std::string name;
    std::optional<R> parsed;
  } cases[] = {
      {"qbl-dreamer-monthly-2025-03--household-v6efd14a7-1734270000",
       R{"monthly", "2025-03", "v6efd14a7", "household", 1734270000}},
      {"qbl-dreamer-map_scan-v6efd14a7-1734270000", R{"growth-round", {}, "v6efd14a7", {}, 1734270000}},
      {"tv-dreamer-money-round-1734270000", R{"money-round", {}, {}, {}, 1734270000}},
      {"qbl-dreamer-money-round-2025-Q3-v6efd14a7-+1734270000",
       R{"money-round", "2025-Q3", "v6efd14a7", {}, 1734270000}},
      {"qbl-dreamer-studio--acme-v6efd14a7-5", R{"studio", {}, "v6efd14a7", "acme", 5}},
      {"qbl-dreamer-weekly-2025", std::nullopt},
      {"qbl-dreamer-studio--Acme-v6efd14a7-5", std::nullopt},
      {"qbl-dreamer-v6efd14a7-1734270000", std::nullopt},
      {"qbl-troubleshoot-v6efd14a7-1734270000", std::nullopt},
      {"qbl-dreamer--5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_round_session_name(c.name), c.parsed) << c.name;
  EXPECT_EQ(session_map_slug("qbl-dreamer-studio--acme-v6efd14a7-5"), "acme");
  EXPECT_EQ(session_map_slug("qbl-dreamer-map_scan-v6efd14a7-1734270000"), std::nullopt);
  // "--acme" alone gives no map, because the kind is not a scheduled round's.
  EXPECT_EQ(session_map_slug("qbl-troubleshoot--acme-v6efd14a7-5"), std::nullopt);
  EXPECT_EQ(canonical_cadence("Map_Scan"), "growth-round");
  // The capital stays: only spellings of "map-scan" are rewritten.
  EXPECT_EQ(canonical_cadence("Weekly"), "Weekly");
}

TEST(SessionNames, TheNewestRoundSessionGoesByItsStartTimeThenByItsName) {
  using Names = std::vector<std::string>;
  // In each two-name case the expected name stands first, so simply returning the last name would
  // fail.
  struct Case {
    Names names;
    std::optional<std::string> newest;
  } cases[] = {
      {{}, std::nullopt},
      // By time, not by bytes: "-99" sorts after "-100" as text.
      {{"qbl-dreamer-weekly-v6efd14a7-100", "qbl-dreamer-weekly-v6efd14a7-99"},
       "qbl-dreamer-weekly-v6efd14a7-100"},
      {{"qbl-dreamer-weekly-200", "tv-dreamer-weekly-100"}, "qbl-dreamer-weekly-200"},
      // A name that does not read ranks below any that does, however it sorts.
      {{"qbl-dreamer-weekly-1", "qbl-dreamer-zzz"}, "qbl-dreamer-weekly-1"},
      {{"qbl-dreamer-b", "qbl-dreamer-a"}, "qbl-dreamer-b"},
      // Equal times go by the names' bytes.
      {{"qbl-dreamer-weekly-7", "qbl-dreamer-daily-7"}, "qbl-dreamer-weekly-7"},
  };
  // A vector has no stream operator, so gtest's printer makes the text.
  for (const auto& c : cases)
    EXPECT_EQ(newest_round_session(c.names), c.newest) << ::testing::PrintToString(c.names);
}

}  // namespace
}  // namespace tavrin::integrations::agents
