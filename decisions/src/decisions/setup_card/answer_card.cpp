/*
 * Rewrites a question card's text as its spoken answer arrives: a clip is linked first, and later
 * it is either unlinked or replaced by the written words. Changes to the fields go through
 * rewrite_and_tidy, whose none is handed straight on to the caller. setup_card_write_answer works
 * in two steps, because the status of the already unlinked card decides between a first answer and
 * an addition to an earlier one.
 */
#include "decisions/setup_card/answer_card.h"

#include <vector>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/setup_card/card_layout.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kClip = "answer_clip";
constexpr std::string_view kPending = "answer_pending";

// The card with `fields` set and `removed` taken out by the one card writer, its keys found as
// card_frontmatter_value finds them, then laid out with one blank line before its body.
std::optional<std::string> rewrite_and_tidy(std::string_view card, const std::vector<FieldUpdate>& fields,
                                            const std::vector<std::string_view>& removed = {}) {
  auto set = card_rewrite_keys(card, fields, removed, kCardFrontmatter, KeyLineRule::note);
  if (!set) return std::nullopt;
  return card_tidy_layout(*set);
}

}  // namespace

std::optional<std::string> setup_card_set_answer_clip(std::string_view card, std::string_view clip) {
  std::vector<FieldUpdate> fields{{std::string(kClip), card_quote_string(clip)}};
  // The status is read from the card as passed in; an answered card gets the clip but no pending
  // mark.
  if (card_frontmatter_value(card, "status") == "open") fields.push_back({std::string(kPending), "spoken"});
  return rewrite_and_tidy(card, fields);
}

std::optional<std::string> setup_card_answer_clip(std::string_view card) {
  return card_frontmatter_value(card, kClip);
}

std::optional<std::string> setup_card_unlink_answer_clip(std::string_view card) {
  return rewrite_and_tidy(card, {}, {kClip, kPending});
}

std::optional<std::string> setup_card_write_answer(std::string_view card, std::string_view answer,
                                                   std::string_view answered_at) {
  const std::string_view words = text::trim(answer);
  if (words.empty()) return std::nullopt;
  auto t = rewrite_and_tidy(card, {{"answered_via", "recording"}}, {kClip, kPending});
  if (!t) return std::nullopt;

  if (card_frontmatter_value(*t, "status") == "answered") {
    std::string joined = join_paragraphs(setup_card_existing_answer(*t), words);
    std::size_t heading = t->rfind("## Answer");
    if (heading == std::string::npos) return std::nullopt;
    std::size_t line_end = t->find('\n', heading);
    // Keeps the text only through the heading line. The old answer returns as the first part of
    // `joined`, so "Yes" followed by "More" ends as "Yes", a blank line and "More".
    std::string out = line_end == std::string::npos ? *t : t->substr(0, line_end);
    out.append("\n\n").append(joined).append("\n");
    return out;
  }

  auto answered = rewrite_and_tidy(
      *t, {{"status", "answered"}, {"answered_at", std::string(answered_at)}, {"answered_by", "user"}},
      {"note"});
  if (!answered) return std::nullopt;
  // Trailing white space goes first, so one blank line stands before the heading however the body
  // ended.
  std::string out(text::trim_end(*answered));
  out.append("\n\n## Answer\n\n").append(words).append("\n");
  return out;
}

std::optional<std::string> setup_card_existing_answer(std::string_view card) {
  const CardFrontmatterValues values(card, text::kHandEditedFrontmatter, KeyLineRule::note);
  if (values.value("status") != "answered") return std::nullopt;
  // The offset found in the lowered copy is used on `card` itself, which works because lowering
  // ASCII letters keeps every byte in its place.
  std::size_t heading = text::ascii_lower(card).rfind("## answer");
  if (heading == std::string::npos) return std::nullopt;
  std::size_t line_end = card.find('\n', heading + std::string_view("## answer").size());
  if (line_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text::trim(card.substr(line_end + 1));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace tavrin::decisions
