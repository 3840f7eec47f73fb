/*
 * Checks the retry schedule, the saving, the file format and repeated holds of the held-rounds
 * list. The fixture writes a list to a temporary file and loads it back, so the tests go through
 * real storage. Times are passed in as numbers, which lets hours of back-off run without waiting.
 */
#include "integrations/agents/held_rounds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t k10 = 1'767'261'600;  // some day at 10:00
constexpr std::int64_t kMin = 60;

// A round without period or map and with no attempts yet; the fixed `since` keeps the expected
// file text stable.
HeldRound held(std::string cadence, std::string reason, std::int64_t next_try) {
  return HeldRound{std::move(cadence),
                   std::nullopt,
                   std::nullopt,
                   std::move(reason),
                   "seen",
                   "2026-01-01T10:00:00+01:00",
                   0,
                   next_try};
}

class HeldRoundsTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "cache" / "held-rounds.json"; }
  // Replaces the file at the shared path, so a list made earlier in the same test should no longer
  // be used once this is called again.
  std::unique_ptr<HeldRoundList> with(const std::vector<HeldRound>& rounds) {
    save_held_rounds(file(), rounds);
    return std::make_unique<HeldRoundList>(file());
  }
  fs::file_time_type stamp() const { return fs::last_write_time(file()); }

  testing::TempDir dir_;
};

// (time of the call, attempts and next try of the returned round; none when nothing is returned)
struct Step {
  std::int64_t at;
  std::optional<std::pair<std::uint32_t, std::int64_t>> taken;
};

TEST_F(HeldRoundsTest, BacksOffThenGivesUpUnlessSignedOut) {
  // Each wait is added to the time of the call: 1 minute, then 1 + 5 = 6, 6 + 15 = 21 and 21 + 60
  // = 81 minutes after the start. The call at 30 seconds comes too early, and the last one finds 4
  // attempts and drops the round.
  const std::vector<Step> stalled = {
      {k10, {{1, k10 + kMin}}},
      {k10 + 30, std::nullopt},
      {k10 + kMin, {{2, k10 + 6 * kMin}}},
      {k10 + 6 * kMin, {{3, k10 + 21 * kMin}}},
      {k10 + 21 * kMin, {{4, k10 + 81 * kMin}}},
      {k10 + 81 * kMin, std::nullopt},
  };
  auto list = with({held("weekly", "stalled", k10)});
  testing::LogLines log("tavrin::integrations::agents");
  for (const auto& step : stalled) {
    auto due = list->take_due(step.at);
    ASSERT_EQ(due.size(), step.taken ? 1u : 0u) << step.at - k10;
    if (step.taken) {
      EXPECT_EQ(std::pair(due[0].attempts, due[0].next_try), *step.taken) << step.at - k10;
    }
  }
  EXPECT_TRUE(list->snapshot().empty());
  EXPECT_TRUE(log.has("held round weekly None None (stalled) gave up after 4 tries"));
  // The drop was saved: a fresh load sees no round.
  EXPECT_TRUE(HeldRoundList(file()).snapshot().empty());

  auto signed_out = with({held("weekly", "signed_out", k10)});
  // Moves to each returned next try, so every call finds the round due; from the fourth attempt on
  // the wait stays at an hour.
  std::int64_t at = k10;
  for (std::uint32_t n = 1; n <= 6; ++n) {
    auto due = signed_out->take_due(at);
    ASSERT_EQ(due.size(), 1u) << n;
    EXPECT_EQ(due[0].attempts, n);
    if (n >= 4) {
      EXPECT_EQ(due[0].next_try - at, 3600) << n;
    }
    at = due[0].next_try;
  }
}

TEST_F(HeldRoundsTest, SavesOnlyOnChangeAndReturnsDueRoundsInOrder) {
  auto list = with({held("weekly", "stalled", k10 + 100), held("monthly", "no_answer", k10),
                    held("daily", "did_not_start", k10 - 5)});
  // Setting the file's time back an hour makes a later save visible even where file times are
  // coarse.
  fs::last_write_time(file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto before = stamp();
  // The earliest round is due at k10 - 5, so nothing is taken and the file must stay untouched.
  EXPECT_TRUE(list->take_due(k10 - 10).empty());
  EXPECT_EQ(stamp(), before);

  // "monthly" is due exactly now, which counts. It comes before "daily", although that was due
  // earlier, because the list order decides.
  auto due = list->take_due(k10);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].cadence, "monthly");
  EXPECT_EQ(due[1].cadence, "daily");
  EXPECT_NE(stamp(), before);
  EXPECT_EQ(HeldRoundList(file()).snapshot(), list->snapshot());
}

TEST_F(HeldRoundsTest, FileForm) {
  // Only the written file matters here; the loaded list is discarded.
  with({});
  EXPECT_EQ(testing::read_file(file()), "[]");
  HeldRound r = held("weekly", "signed_out", 42);
  r.map = "acme";
  with({r});
  EXPECT_EQ(
      testing::read_file(file()),
      "[\n  {\n    \"cadence\": \"weekly\",\n    \"period\": null,\n    \"map\": \"acme\",\n    \"reason\": "
      "\"signed_out\",\n    \"line\": \"seen\",\n    \"since\": \"2026-01-01T10:00:00+01:00\",\n    "
      "\"attempts\": "
      "0,\n    \"next_try\": 42\n  }\n]");

  // Unknown keys, an absent period or map and trailing spaces are accepted. A missing required
  // field, a repeated key, trailing text or a cut-off file empties the list. For attempts,
  // 4294967295 is the largest 32-bit value and loads, while one more or a negative number does
  // not.
  struct Case {
    std::string text;
    std::size_t rounds;
  } cases[] = {
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":1,"next_try":2,"extra":[1]}])", 1},
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":1}])", 0},
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":-1,"next_try":2}])", 0},
      {R"([{"cadence":"w","cadence":"x","reason":"r","line":"l","since":"s","attempts":1,"next_try":2}])", 0},
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":4294967296,"next_try":2}])", 0},
      {R"([{"cadence":"w","period":"2026-03","reason":"r","line":"l","since":"s","attempts":4294967295,"next_try":-2}]  )",
       1},
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":1,"next_try":2}] x)", 0},
      {R"([{"cadence":"w","reason":"r","line":"l","since":"s","attempts":1,"next_tr)", 0},
      {"not json", 0},
  };
  for (const auto& c : cases) {
    testing::write_file(file(), c.text);
    EXPECT_EQ(HeldRoundList(file()).snapshot().size(), c.rounds) << c.text;
  }

  // Neither a FIFO nor a file far beyond any list is read; both count as empty.
  fs::remove(file());
  // Opening a FIFO for a plain blocking read would wait for a writer, so a regression here could
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(HeldRoundList(file()).snapshot().empty());
  fs::remove(file());
  // 17 MiB of spaces, above the 16 MiB read limit.
  testing::write_file(file(), "[" + std::string(17u << 20, ' ') + "]");
  EXPECT_TRUE(HeldRoundList(file()).snapshot().empty());
}

TEST_F(HeldRoundsTest, AHoldAgainBacksOffByTheAttemptsSoFar) {
  // The session name below parses to "weekly" without period or map, so it refreshes the stored
  // record. The count picks the wait, with 7 falling in the open-ended last step.
  for (const auto& [attempts, wait] :
       std::vector<std::pair<std::uint32_t, std::int64_t>>{{0, 60}, {2, 300}, {7, 3600}}) {
    HeldRound r = held("weekly", "stalled", k10);
    r.attempts = attempts;
    auto list = with({r});
    ASSERT_TRUE(list->hold("qbl-dreamer-weekly-v6efd14a7-1", "no_answer", "❯", k10));
    const HeldRound after = list->snapshot().at(0);
    EXPECT_EQ(after.next_try, k10 + wait) << attempts;
    // Holding is not a try: only take_due raises the count.
    EXPECT_EQ(after.attempts, attempts);
    EXPECT_EQ(after.since, r.since);
    EXPECT_EQ(after.reason, "no_answer");
  }
  // A round of another period is another record; the one without a period stays.
  auto list = with({held("weekly", "stalled", k10)});
  // The "2026-03" in the name becomes the period, so no record matches and a new one is appended
  // at index 1.
  ASSERT_TRUE(list->hold("qbl-dreamer-weekly-2026-03-v6efd14a7-1", "stalled", "", k10));
  EXPECT_EQ(list->snapshot().size(), 2u);
  EXPECT_FALSE(held_round_matches(list->snapshot()[0], "weekly", "2026-03", std::nullopt));
  EXPECT_TRUE(held_round_matches(list->snapshot()[1], "weekly", "2026-03", std::nullopt));
}

}  // namespace
}  // namespace tavrin::integrations::agents
