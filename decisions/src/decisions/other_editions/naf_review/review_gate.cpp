/*
 * Lets a card leave only after a fixed series of checks, and returns the reason of the first one
 * that fails: the three stamps are present, the present words still give the stamped value, the
 * review is recent enough, and its verdict allows sending. The time is handed in as text and goes
 * through the same reader as the stamp on the card, so the two can be subtracted as minutes.
 */
#include "decisions/other_editions/naf_review/review_gate.h"

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/other_editions/naf_review/outgoing_words.h"

namespace tavrin::decisions {

std::optional<std::int64_t> stamp_minutes(std::string_view stamp) {
  const std::size_t t = stamp.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto day = naf_parse_date(stamp.substr(0, t));
  if (!day) return std::nullopt;
  const std::string_view time = stamp.substr(t + 1);
  const std::size_t colon = time.find(':');
  // At least two characters must follow the colon, and only those two are read: `10:5` fails,
  // while `7:05:59Z` gives 7:05.
  if (colon == std::string_view::npos || time.size() - colon - 1 < 2) return std::nullopt;
  const auto hours = parse_signed(time.substr(0, colon));
  const auto minutes = parse_signed(time.substr(colon + 1, 2));
  if (!hours || *hours > 23 || !minutes || *minutes >= 60) return std::nullopt;
  // Hours and minutes may carry a sign, so a count far below zero reads; it must not wrap.
  std::int64_t time_of_day = 0;
  std::int64_t total = 0;
  if (__builtin_mul_overflow(*hours, 60, &time_of_day) ||
      __builtin_add_overflow(time_of_day, *minutes, &time_of_day) ||
      __builtin_mul_overflow(*day, 1440, &total) || __builtin_add_overflow(total, time_of_day, &total))
    return std::nullopt;
  return total;
}

std::optional<std::string> review_gate(std::string_view text, std::string_view now) {
  const auto review = card_frontmatter_value(text, "review");
  if (!review) return "not reviewed";
  const auto reviewed_at = card_frontmatter_value(text, "reviewed_at");
  if (!reviewed_at) return "no `reviewed_at`";
  const auto reviewed_words = card_frontmatter_value(text, "reviewed_words");
  if (!reviewed_words) return "no `reviewed_words`";
  const auto words = outgoing_words(text);
  if (!words) return words.error().to_string();
  // Comes before the age, so an edited card is reported as changed even when its review is also
  // too old.
  if (words_stamp(*words) != *reviewed_words) return "the words changed since the review";
  const auto at = stamp_minutes(*reviewed_at);
  const auto current = stamp_minutes(now);
  if (!at || !current) return fmt::format("`reviewed_at` {} is not YYYY-MM-DDTHH:MM", *reviewed_at);
  std::int64_t age = 0;
  // An age of exactly 1440 minutes, one day, still passes and 1441 does not. A negative age means
  // a review dated after `now`, which is refused as well.
  if (__builtin_sub_overflow(*current, *at, &age) || age < 0 || age > 1440)
    return fmt::format("the review is from {}, more than a day ago", *reviewed_at);
  if (*review == "doubts") {
    // A card without a `status` compares unequal to the text, so doubts hold it back until the
    // approval is written.
    if (card_frontmatter_value(text, "status") == "approved") return std::nullopt;
    return "the review has doubts the person has not approved";
  }
  if (*review == "ok") return std::nullopt;
  return fmt::format("`review: {}` is not ok or doubts", *review);
}

}  // namespace tavrin::decisions
