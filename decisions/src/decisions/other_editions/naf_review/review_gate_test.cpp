/*
 * Tests the time stamp reader on its own and then the gate on whole cards. The gate cases share
 * one fixed `now` and one genuine stamp of the message words, and vary the verdict, the time, the
 * stamp, the status or the body to reach each reason.
 */
#include "decisions/other_editions/naf_review/review_gate.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/other_editions/naf_review/outgoing_words.h"

namespace tavrin::decisions {
namespace {

TEST(StampMinutes, ReadsAndRefuses) {
  // 20240 is the number of days from 1970-01-01 to 2025-06-01. A sign before the hours and text
  // after the minutes are tolerated, but the minutes need two characters and the separator must be
  // a `T`. In the last case the hours fit into 64 bits but sixty times as many do not, so the
  // result must be none and not a wrapped number.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"1970-01-01T00:00", 0},
      {"1970-01-02T01:30", 1440 + 90},
      {"2025-06-01T23:59", 20240 * 1440 + 23 * 60 + 59},
      {"2025-06-01T+7:05", 20240 * 1440 + 7 * 60 + 5},
      {"2025-06-01T7:05:59Z", 20240 * 1440 + 7 * 60 + 5},
      {"2025-06-01T24:00", std::nullopt},
      {"2025-06-01T10:60", std::nullopt},
      {"2025-06-01T10:5", std::nullopt},
      {"2025-06-01T10", std::nullopt},
      {"2025-06-01 10:00", std::nullopt},
      {"2025-13-01T10:00", std::nullopt},
      {"2025-06-01Tab:00", std::nullopt},
      {"2025-06-01T-9223372036854775807:00", std::nullopt},
  };
  for (const auto& [stamp, minutes] : cases) EXPECT_EQ(stamp_minutes(stamp), minutes) << stamp;
}

// The cards put a `## Notes` section after these words, so a matching stamp also shows that the
// notes do not count as outgoing.
constexpr std::string_view kWords = "Hi Ana,\n\nThanks for the call.";

// A message card with the given stamps (each line as written, or left out when empty).
std::string gated_card(std::string_view review, std::string_view at, std::string_view words,
                       std::string_view extra = "", std::string_view body = kWords) {
  std::string fm = "record: draft\nparty: ana\n";
  if (!review.empty()) fm += fmt::format("review: {}\n", review);
  if (!at.empty()) fm += fmt::format("reviewed_at: {}\n", at);
  if (!words.empty()) fm += fmt::format("reviewed_words: {}\n", words);
  // `extra` goes in as it is, directly before the closing marker, so it must end in its own line
  // feed when it is not empty.
  return fmt::format("---\n{}{}---\n{}\n\n## Notes\nx\n", fm, extra, body);
}

TEST(ReviewGate, EachReasonInOrder) {
  const std::string stamp = words_stamp(kWords);
  // Puts the one-day limit at exactly 2025-06-01T10:00, so the cases on either side of it are a
  // minute apart.
  const std::string_view now = "2025-06-02T10:00";
  struct Case {
    std::string_view name;
    std::string card;
    std::optional<std::string> reason;
  };
  // The body `## Hi` starts with a heading and leaves no words, and the reason then comes from
  // `outgoing_words`, not from the comparison of stamps. Blanks at line ends and at the end of the
  // text do not change the stamp, one changed letter does, and a stamp with one letter too many
  // fails because the whole value is compared. The status matters only for doubts: an `ok` passes
  // with `status: draft`.
  const Case cases[] = {
      {"ok a minute ago", gated_card("ok", "2025-06-02T09:59", stamp), std::nullopt},
      {"ok right now", gated_card("ok", "2025-06-02T10:00", stamp), std::nullopt},
      {"1440 minutes ago", gated_card("ok", "2025-06-01T10:00", stamp), std::nullopt},
      {"1441 minutes ago", gated_card("ok", "2025-06-01T09:59", stamp),
       "the review is from 2025-06-01T09:59, more than a day ago"},
      {"from the future", gated_card("ok", "2025-06-02T10:01", stamp),
       "the review is from 2025-06-02T10:01, more than a day ago"},
      {"a blank for the T", gated_card("ok", "\"2025-06-02 09:00\"", stamp),
       "`reviewed_at` 2025-06-02 09:00 is not YYYY-MM-DDTHH:MM"},
      {"not reviewed", gated_card("", "2025-06-02T09:00", stamp), "not reviewed"},
      {"no time", gated_card("ok", "", stamp), "no `reviewed_at`"},
      {"no stamp", gated_card("ok", "2025-06-02T09:00", ""), "no `reviewed_words`"},
      {"words gone", gated_card("ok", "2025-06-02T09:00", stamp, "", "## Hi"),
       "the outgoing words are empty"},
      {"trailing blanks keep the stamp",
       gated_card("ok", "2025-06-02T09:00", stamp, "", "Hi Ana,   \n\nThanks for the call.  \n\n"),
       std::nullopt},
      {"one letter changed",
       gated_card("ok", "2025-06-02T09:00", stamp, "", "Hi Ana,\n\nThanks for the ball."),
       "the words changed since the review"},
      {"a stamp with a letter more", gated_card("ok", "2025-06-02T09:00", "\"" + stamp + "X\""),
       "the words changed since the review"},
      {"doubts not approved", gated_card("doubts", "2025-06-02T09:00", stamp, "status: draft\n"),
       "the review has doubts the person has not approved"},
      {"doubts approved", gated_card("doubts", "2025-06-02T09:00", stamp, "status: approved\n"),
       std::nullopt},
      {"ok needs no approval", gated_card("ok", "2025-06-02T09:00", stamp, "status: draft\n"), std::nullopt},
      {"another verdict", gated_card("maybe", "2025-06-02T09:00", stamp),
       "`review: maybe` is not ok or doubts"},
  };
  for (const Case& c : cases) EXPECT_EQ(review_gate(c.card, now), c.reason) << c.name;
  // A `now` that does not read, here for want of a colon, also holds the card back, so an unknown
  // time never opens the gate.
  EXPECT_EQ(review_gate(gated_card("ok", "2025-06-02T09:00", stamp), "2025-06-02T1000"),
            "`reviewed_at` 2025-06-02T09:00 is not YYYY-MM-DDTHH:MM");
}

}  // namespace
}  // namespace tavrin::decisions
