/*
 * Pins how read_query turns raw query text into typed structs: percent decoding, number and
 * boolean parsing, and what happens to repeated, unknown and absent keys. Each test parses literal
 * queries and compares the filled fields or the exact error text, which also ends up in the text
 * query_refusal_text builds. The tests share no state, so their order does not matter.
 */
#include "daemon/server/query_string.h"

#include <gtest/gtest.h>

#include "daemon/server/query_records.h"

namespace tavrin::daemon::server {
namespace {

// Gives "" for success, so the table's error column states both outcomes: a case with "" there
// demands that the parse succeeds.
std::string error_of(const Result<LogsQuery>& r) {
  return r ? "" : r.error().to_string();
}

TEST(QueryString, UnsignedValues) {
  struct Case {
    std::string query;
    std::optional<std::uint64_t> lines;
    std::string error;
  };
  // Decoding comes before number parsing: `%2B40` becomes "+40", whose sign is accepted, while
  // `+40` becomes " 40", whose blank is no digit. 18446744073709551615 is 2^64 - 1, the largest
  // 64-bit value, so one more must be refused rather than wrap to 0.
  const std::vector<Case> cases = {
      {"", std::nullopt, ""},
      {"lines=3", 3, ""},
      {"lines=%2B40", 40, ""},
      {"lines=18446744073709551615", 18446744073709551615ull, ""},
      {"theme=dark&lines=7", 7, ""},
      {"&&lines=7&", 7, ""},
      {"lines=+40", std::nullopt, "invalid digit found in string"},  // '+' is a blank
      {"lines=-5", std::nullopt, "invalid digit found in string"},
      {"lines=abc", std::nullopt, "invalid digit found in string"},
      {"lines=%2B", std::nullopt, "invalid digit found in string"},
      {"lines=", std::nullopt, "cannot parse integer from empty string"},
      {"lines", std::nullopt, "cannot parse integer from empty string"},
      {"lines=18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"lines=1&lines=2", std::nullopt, "duplicate field `lines`"},
  };
  for (const auto& c : cases) {
    auto r = read_query<LogsQuery>(c.query);
    EXPECT_EQ(error_of(r), c.error) << c.query;
    // The nullopt in the refused rows is never compared; for those the error text is the whole
    // check.
    if (r) {
      EXPECT_EQ(r->lines, c.lines) << c.query;
    }
  }
}

TEST(QueryString, TextsAndBooleans) {
  auto view = read_query<LifeMapViewQuery>("view=network&screen=true&theme=dark");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->view, "network");
  EXPECT_EQ(view->screen, true);
  EXPECT_FALSE(view->locale);

  // `view=` parses to an empty text, unlike `lines=`, since a number needs at least one digit.
  auto empty_view = read_query<LifeMapViewQuery>("view=");
  ASSERT_TRUE(empty_view);
  EXPECT_EQ(empty_view->view, "");

  EXPECT_EQ(read_query<LifeMapViewQuery>("screen=1").error().to_string(),
            "provided string was not `true` or `false`");
  EXPECT_EQ(read_query<LifeMapViewQuery>("screen=").error().to_string(),
            "provided string was not `true` or `false`");
  EXPECT_EQ(read_query<LifeMapViewQuery>("view=network&view=map").error().to_string(),
            "duplicate field `view`");

  for (const char* q : {"slug=first%20last", "slug=first+last"})
    EXPECT_EQ(read_query<SlugQuery>(q)->slug, "first last");
  // %E9 decodes to a lone byte that is not valid UTF-8; it is replaced by U+FFFD (EF BF BD) and
  // the query is still accepted.
  EXPECT_EQ(read_query<SlugQuery>("slug=caf%E9")->slug, "caf\xEF\xBF\xBD");
  // A '%' with no two hex digits after it stays as it is.
  EXPECT_EQ(read_query<SlugQuery>("slug=100%")->slug, "100%");
}

TEST(QueryString, RecordQueryKeysMatchExactly) {
  // Keys in other letter case or cut short are skipped, not matched.
  auto r = read_query<RecordQuery>(
      "Ext=wav&EPHEMERAL=true&captured_a=x&captured_at=2024-05-06T07:08:09Z&Language=sv");
  ASSERT_TRUE(r) << r.error().to_string();
  // "m4a" is the field's default: `Ext=wav` did not touch it.
  EXPECT_EQ(r->ext, "m4a");
  EXPECT_FALSE(r->ephemeral);
  EXPECT_EQ(r->captured_at, "2024-05-06T07:08:09Z");
  EXPECT_EQ(r->language, std::nullopt);
  // The same values under the exact keys do take effect, so the defaults above come from the key
  // match alone.
  auto all = read_query<RecordQuery>("ext=wav&ephemeral=true&clip=c1&answers=q-1&language=sv");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->ext, "wav");
  EXPECT_TRUE(all->ephemeral);
  EXPECT_EQ(all->clip, "c1");
  EXPECT_EQ(all->answers, "q-1");
  EXPECT_EQ(all->language, "sv");
}

TEST(QueryString, RequiredKeys) {
  EXPECT_EQ(read_query<MonthQuery>("").error().to_string(), "missing field `month`");
  auto explore = read_query<ExploreQuery>("path=C%3A%5CUsers");
  EXPECT_EQ(explore.error().to_string(), "missing field `token`");
  EXPECT_EQ(query_refusal_text(explore.error()), "Failed to deserialize query string: missing field `token`");
  auto full = read_query<ExploreQuery>("path=C%3A%5CUsers&token=t&depth=3&compute_sizes=false");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->path, "C:\\Users");
  EXPECT_EQ(full->depth, 3u);
  EXPECT_EQ(full->compute_sizes, false);
  EXPECT_FALSE(full->offset);
}

}  // namespace
}  // namespace tavrin::daemon::server
