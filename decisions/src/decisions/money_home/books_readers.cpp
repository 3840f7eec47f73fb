/*
 * Parses Markdown text already in memory and hands back small facts from it. Titled sections are
 * walked through `markdown_sections`, single front matter values come from
 * `front_matter_key_values`, and the accepted ids are read line by line. The set-up card takes its
 * own path: `card_is_answered` must pass before the answer is looked for. No state is kept between
 * calls, so the readers can run in whatever order the caller likes.
 */
#include "decisions/money_home/books_readers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Decodes one code point at a time, because a digit outside ASCII spans several bytes. `U8_NEXT`
// moves `i` forward itself, which is why the loop has no increment.
bool has_numeric(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    // An ill-formed sequence makes `c` negative and is passed over, so broken bytes neither count
    // as a figure nor stop the scan.
    if (c >= 0 && ((c >= '0' && c <= '9') || u_getNumericValue(c) != U_NO_NUMERIC_VALUE)) return true;
  }
  return false;
}

std::optional<std::string> named_line_of(std::string_view round) {
  for (const MarkdownSection& s : markdown_sections(round)) {
    // The first title with this prefix settles the result: if its line turns out empty or a list,
    // later "named" sections are not tried.
    if (!text::to_lower(s.title).starts_with("named")) continue;
    const auto gap = s.body.find("\n\n");
    const std::string line(text::trim(gap == std::string::npos ? std::string_view(s.body)
                                                               : std::string_view(s.body).substr(0, gap)));
    if (line.empty() || line.starts_with("-")) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

// The card's front matter says `status: answered`: its first "status:" line, quotes dropped.
bool card_is_answered(std::string_view card) {
  const auto span = text::find_frontmatter(card, text::kHandEditedFrontmatter);
  if (!span) return false;
  const std::string_view front =
      card.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  for (std::string_view line : split_on(front, '\n')) {
    if (!line.starts_with("status:")) continue;
    // Trimming comes before the quotes are dropped, since a trailing "\r" from a CRLF card would
    // otherwise hide the closing quote.
    std::string_view value = text::trim(line.substr(7));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    // Returning inside the loop makes the first "status:" line decide, even when a later one
    // differs.
    return value == "answered";
  }
  return false;
}

}  // namespace

bool report_has_figure(std::string_view report) {
  return std::ranges::any_of(markdown_sections(report), [](const MarkdownSection& s) {
    // Digits in text before the first heading sit in a section without a title and so do not
    // count.
    return !s.title.empty() && has_numeric(s.body);
  });
}

std::vector<std::string> accepted_ids_of(std::string_view text) {
  std::vector<std::string> ids;
  for (std::string_view line : split_on(text, '\n')) {
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with("- ")) continue;
    for (std::string_view piece : split_on(line.substr(2), ' ')) {
      // Two blanks after the dash give an empty first piece: "-  x" splits into "" and "x", and
      // "x" is taken.
      if (piece.empty()) continue;
      if (std::ranges::find(ids, piece) == ids.end()) ids.emplace_back(piece);
      break;
    }
  }
  return ids;
}

std::vector<MoneyAxis> money_axes_of(std::string_view text) {
  std::vector<MoneyAxis> axes;
  for (const MarkdownSection& s : markdown_sections(text)) {
    if (s.title.empty()) continue;
    MoneyAxis axis;
    const std::string_view heading = s.title;
    const auto open = heading.find('(');
    // The closing parenthesis must end the heading. With an opening one also found, `open` is at
    // most size - 2, so the length computed for the slug cannot wrap below zero.
    const bool parenthesised = open != std::string_view::npos && heading.ends_with(')');
    std::string slug;
    // For "Spending (kind)", `open` is 9 and the size 15, so four characters from position 10 give
    // "kind".
    if (parenthesised) slug = std::string(text::trim(heading.substr(open + 1, heading.size() - open - 2)));
    if (!slug.empty()) {
      axis.label = std::string(text::trim(heading.substr(0, open)));
      axis.field = slug;
    } else {
      // Reached without parentheses or with nothing between them: "Big Costs" gives the field
      // "big-costs", and "()" serves as both label and field.
      axis.label = parenthesised ? std::string(text::trim(heading)) : s.title;
      std::string lowered = text::to_lower(axis.label);
      std::ranges::replace(lowered, ' ', '-');
      axis.field = std::move(lowered);
    }
    // Overrides the slug worked out above: "Spending (kind)" in first place keeps its label but
    // gets "category", not "kind". Untitled sections were skipped earlier, so they do not use up
    // the first place.
    if (axes.empty()) axis.field = "category";
    axis.values = split_list_items(s.body);
    axes.push_back(std::move(axis));
  }
  return axes;
}

RoundFacts read_round_facts(std::string_view round) {
  // The values are matched to the members of `RoundFacts` by position, and all four have the same
  // type, so a changed member order would compile and mix them up.
  return {front_matter_key_values(round, "status"), front_matter_key_values(round, "live_row"),
          front_matter_key_values(round, "live_group"), named_line_of(round)};
}

std::string item_vendor_of(std::string_view item) {
  return front_matter_key_values(item, "vendor").value_or("");
}

std::optional<std::string> view_title_of(std::string_view view) {
  return read_round_document(view).title;
}

bool ask_is_done(std::string_view ask) {
  return front_matter_key_values(ask, "status") == "done";
}

std::optional<std::string> setup_business_answer_of(std::string_view card) {
  if (!card_is_answered(card)) return std::nullopt;
  // ASCII folding keeps every byte where it was, so the heading's place holds in the card's own
  // text (full case mapping can lengthen a character: "İ" becomes three bytes).
  const std::string lowered = text::ascii_lower(card);
  const auto heading = lowered.find("## answer");
  if (heading == std::string::npos) return std::nullopt;
  const auto line_end = card.find('\n', heading);
  if (line_end == std::string_view::npos) return std::nullopt;
  // The answer runs to the end of the card, so later headings, even a second "## Answer", are part
  // of it.
  const std::string_view answer = text::trim(card.substr(line_end + 1));
  if (answer.empty()) return std::nullopt;
  return std::string(answer);
}

}  // namespace tavrin::decisions
