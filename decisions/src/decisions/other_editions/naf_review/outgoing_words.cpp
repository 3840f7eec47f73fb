/*
 * Cuts the text to be sent out of a card and computes the stamp for such a text. outgoing_words
 * first asks for the record's kind, then takes one of three routes: the `## Outgoing` section, a
 * text assembled from campaign keys and ad sections, or the body before its first heading. The
 * routes meet again in one trim and one check for emptiness. The section functions hand out views
 * and offsets into the caller's body, so that body must outlive them; words_stamp works on the
 * words themselves, not on a card.
 */
#include "decisions/other_editions/naf_review/outgoing_words.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_review/review_checks.h"
#include "text/lines.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The lines of `text` cut at line feeds, a carriage return before one dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The loop leaves out the last piece, since no line feed follows it: "a\r\nb\r" gives "a" and
  // "b\r". Both callers trim line ends afterwards, which removes that carriage return too.
  std::vector<std::string_view> out = text::split_at_line_feeds(text);
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i].ends_with('\r')) out[i].remove_suffix(1);
  return out;
}

// A value of the card's frontmatter, empty when absent.
std::string value_or_empty(std::string_view text, std::string_view key) {
  return card_frontmatter_value(text, key).value_or("");
}

// The name is a copy, but the lines are views into the card's body and must not outlive it.
struct AdSection {
  std::string name;
  std::vector<std::string_view> lines;
};

// The header of the campaign's keys, then each `## Ad …` section's name and text.
Result<std::string> campaign_words(std::string_view text, std::string_view body) {
  // Missing keys are not refused here; they leave gaps, so a card with no budget keys gives "  per
  // ". Naming missing keys is the work of check_campaign.
  std::string budget =
      fmt::format("{} {} per {}", value_or_empty(text, "budget_amount"),
                  value_or_empty(text, "budget_currency"), value_or_empty(text, "budget_per"));
  if (auto days = card_frontmatter_value(text, "budget_days"); days && !days->empty())
    budget += fmt::format(", {} days", *days);
  // The value needs a name of its own because `audience` is a view into it; a view of the
  // temporary would dangle.
  const std::string audience_value = value_or_empty(text, "audience");
  std::string_view audience = audience_value;
  while (audience.starts_with('"')) audience.remove_prefix(1);
  while (audience.ends_with('"')) audience.remove_suffix(1);
  std::string words =
      fmt::format("Platform: {}\nAudience: {}\nBudget: {}\nLanding: {}", value_or_empty(text, "platform"),
                  audience, budget, value_or_empty(text, "landing"));

  std::vector<AdSection> ads;
  bool inside = false;
  for (std::string_view line : lines_of(body)) {
    if (line.starts_with("## ")) {
      const std::string_view rest = text::trim(line.substr(3));
      // The blank after `Ad` is required once the heading is trimmed: `##  Ad summer ` opens an ad
      // named "Ad summer", while `## Ad` trims to "Ad" and closes the one before it.
      inside = rest.starts_with("Ad ");
      if (inside) ads.push_back({std::string(rest), {}});
      continue;
    }
    // `inside` becomes true only together with a push, so `ads.back()` exists here.
    if (inside) ads.back().lines.push_back(text::trim_end(line));
  }
  if (ads.empty()) return fail(ErrorKind::malformed, "a campaign has no `## Ad 1` section");
  for (const AdSection& ad : ads) {
    const std::string joined = fmt::format("{}", fmt::join(ad.lines, "\n"));
    words += fmt::format("\n\n{}\n{}", ad.name, text::trim(joined));
  }
  // An ad without text ends in a bare line feed, which would otherwise stay at the end when that
  // ad is the last.
  return std::string(text::trim_end(words));
}

// The body up to the first line that begins with "## ".
std::string_view before_first_heading(std::string_view body) {
  // A heading on the very first line has no line feed before it, so the search below would miss
  // it.
  if (body.starts_with("## ")) return {};
  const std::size_t heading = body.find("\n## ");
  return heading == std::string_view::npos ? body : body.substr(0, heading + 1);
}

}  // namespace

std::optional<SectionSpan> find_section(std::string_view body, std::string_view name) {
  const std::string heading = fmt::format("## {}", name);
  std::optional<SectionSpan> span;
  std::size_t at = 0;
  // Walks the body line by line. For "## A\n1\n## A\n2\n" and the name `A`, the heading is at 0,
  // the text starts at 5 and the second heading ends it at 7.
  while (at < body.size()) {
    const std::size_t feed = body.find('\n', at);
    const std::size_t next = feed == std::string_view::npos ? body.size() : feed + 1;
    const std::string_view line = body.substr(at, next - at);
    if (!span) {
      // The end is preset to the body's size, so a section with no heading after it runs to the
      // end. A heading that is itself the last line gives an empty section, not none.
      if (text::trim_end(line) == heading) span = SectionSpan{at, next, body.size()};
    } else if (line.starts_with("## ")) {
      span->end = at;
      return span;
    }
    at = next;
  }
  return span;
}

std::optional<std::string_view> section_text(std::string_view body, std::string_view name) {
  const auto span = find_section(body, name);
  if (!span) return std::nullopt;
  return body.substr(span->start, span->end - span->start);
}

Result<std::string> outgoing_words(std::string_view text) {
  const ReviewRecordKind kind = review_record_kind(text);
  if (kind == ReviewRecordKind::none)
    return fail(ErrorKind::malformed, "not a draft, booking or crm_write record (`record:`)");
  const auto card = card_split_frontmatter(text);
  if (!card) return fail(ErrorKind::malformed, "no frontmatter");
  std::string words;
  if (kind != ReviewRecordKind::draft) {
    const auto outgoing = section_text(card->body, "Outgoing");
    if (!outgoing)
      return fail(ErrorKind::malformed, "no `## Outgoing` section: it holds exactly what leaves the vault");
    words = *outgoing;
  } else if (card_frontmatter_value(text, "channel") == "campaign") {
    auto built = campaign_words(text, card->body);
    if (!built) return built;
    words = std::move(*built);
  } else {
    words = before_first_heading(card->body);
  }
  // A view into `words`, which dies with this call, hence the copy returned below.
  const std::string_view trimmed = text::trim(words);
  if (trimmed.empty()) return fail(ErrorKind::malformed, "the outgoing words are empty");
  return std::string(trimmed);
}

std::string words_stamp(std::string_view words) {
  std::string normal;
  bool first = true;
  // The trim of the whole comes first, so blank lines at either end never become lines of the
  // normal form; "Hi,  \r\nBye\r\n" ends as "Hi,\nBye".
  for (std::string_view line : lines_of(text::trim(words))) {
    if (!first) normal += '\n';
    first = false;
    normal += text::trim_end(line);
  }
  // Any change to the normal form or to the cut at 12 digits gives the same words a different
  // stamp.
  return crypto::digest_hex(crypto::Hash::sha256, normal).substr(0, 12);
}

}  // namespace tavrin::decisions
