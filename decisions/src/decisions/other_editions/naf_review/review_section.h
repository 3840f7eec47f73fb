// A review written back into its card: the stamps `review`, `reviewed_at` and `reviewed_words`
// in the frontmatter, and a `## Review` section in the body with every earlier review nested
// below the new one, newest first. And the one-paragraph note the service reports.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/other_editions/naf_review/review_answer.h"

namespace tavrin::decisions {

// The card `text` with `outcome` written in at `now` (a time stamp) for the words stamp
// `words`; "no frontmatter" when the card has none. The card itself is not touched.
Result<std::string> write_review(std::string_view text, const ReviewOutcome& outcome, std::string_view now,
                                 std::string_view words);

// The words of `text` joined by single blanks: line breaks and runs of white space become one
// blank, none at either end.
std::string one_line(std::string_view text);

// "Reviewed: nothing doubtful." or "Reviewed: <n> thing(s) to look at." with one line per doubt.
std::string review_summary(const ReviewOutcome& outcome);

}  // namespace tavrin::decisions
