/*
 * Makes a new card text out of an old one and the outcome of a review. The stamps go into the
 * frontmatter first; the result is split again and its body gets the new section, with a former
 * `## Review` moved in below it. Texts from the outcome pass through `one_line` on their way into
 * the card and the summary, so a line break in them cannot start a list item or heading of its
 * own.
 */
#include "decisions/other_editions/naf_review/review_section.h"

#include <vector>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_review/outgoing_words.h"
#include "text/trim.h"
#include "text/words.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kNoFrontmatter = "no frontmatter";

std::string review_section(const ReviewOutcome& outcome) {
  std::vector<std::string> lines;
  for (const Checked& c : outcome.checked)
    lines.push_back(
        fmt::format("- checked \u00B7 {} \u2014 source: {}", one_line(c.what), one_line(c.source)));
  for (const Doubt& d : outcome.doubts)
    lines.push_back(fmt::format("- doubt \u00B7 {} \u00B7 {} \u2014 source: {}", one_line(d.about),
                                one_line(d.why), one_line(d.source)));
  return fmt::format("## Review\n\n{}\n", fmt::join(lines, "\n"));
}

// Takes off line feeds only, so that write_review can put exactly one between the frontmatter and
// each marker; blanks are left alone.
std::string_view without_line_feeds_around(std::string_view text) {
  while (text.starts_with('\n')) text.remove_prefix(1);
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::string> write_review(std::string_view text, const ReviewOutcome& outcome, std::string_view now,
                                 std::string_view words) {
  // Must be read from the old text: after the rewrite below the key holds `now`, and the earlier
  // review would be headed with the wrong time.
  const auto former_at = card_frontmatter_value(text, "reviewed_at");
  const auto stamped = card_rewrite_keys(text,
                                         {{"review", outcome.verdict},
                                          {"reviewed_at", std::string(now)},
                                          {"reviewed_words", std::string(words)}},
                                         {}, kCardFrontmatter, KeyLineRule::note);
  // Two failures share this exit: a card that does split has frontmatter that cannot be rewritten,
  // one that does not split has none.
  if (!stamped)
    return fail(ErrorKind::malformed, card_split_frontmatter(text)
                                          ? "its frontmatter cannot be rewritten exactly as it stands"
                                          : std::string(kNoFrontmatter));
  const auto card = card_split_frontmatter(*stamped);
  if (!card) return fail(ErrorKind::malformed, std::string(kNoFrontmatter));

  const std::string section = review_section(outcome);
  const std::string_view body = text::trim_end(card->body);
  std::string new_body;
  if (const auto former = find_section(body, "Review"); !former) {
    new_body = fmt::format("{}\n\n{}", body, section);
  } else {
    const std::string_view before = body.substr(0, former->heading);
    // The former text includes the earlier reviews already nested in it, so they move down
    // together and the order stays newest first.
    const std::string_view former_text = text::trim(body.substr(former->start, former->end - former->start));
    const std::string_view after = text::trim_start(body.substr(former->end));
    const std::string earlier =
        fmt::format("### Earlier review {}\n\n{}\n", former_at.value_or("(undated)"), former_text);
    // The new section and the earlier one each end in a line feed, so the single one added after
    // each makes a blank line.
    new_body = fmt::format("{}{}\n{}\n{}", before, section, earlier, after);
  }
  return fmt::format("---\n{}\n---\n{}\n", without_line_feeds_around(card->frontmatter),
                     text::trim_end(new_body));
}

std::string one_line(std::string_view text) {
  // Joined words are never longer than the text they come from, so its own size as the bound cuts
  // nothing off.
  return text::join_words(text, text.size());
}

std::string review_summary(const ReviewOutcome& outcome) {
  if (outcome.doubts.empty()) return "Reviewed: nothing doubtful.";
  const std::size_t n = outcome.doubts.size();
  std::string out =
      fmt::format("Reviewed: {} to look at.", n == 1 ? std::string("1 thing") : fmt::format("{} things", n));
  // The source of a doubt is left out here; it stands in the section written to the card.
  for (const Doubt& d : outcome.doubts) out += fmt::format("\n- {}: {}", one_line(d.about), one_line(d.why));
  return out;
}

}  // namespace tavrin::decisions
