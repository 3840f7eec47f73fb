// What the money home reads of each file of a set's books, one pure reader per entry: a report
// that has a figure, the accepted periods, the grouping axes, the round's own file, an item's
// vendor, a view's title, a finished ask, and the person's answer on the set-up card. The
// caller reads the files; nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/money_chart/outline.h"

namespace tavrin::decisions {

// reports/<period>.md: whether some titled "## " section has a figure (an ASCII digit or any
// character with a numeric value). A report without one is not offered yet.
bool report_has_figure(std::string_view report);

// accepted.md: the first word of each "- " line (leading blanks dropped), once each, in order.
std::vector<std::string> accepted_ids_of(std::string_view text);

// axes.md: one axis per titled section, "Label (slug)" or a label whose slug is its lower-cased
// words joined by "-"; the first is always "category". None without sections.
std::vector<MoneyAxis> money_axes_of(std::string_view text);

// round.md: what the home shows of the round's own file.
struct RoundFacts {
  std::optional<std::string> status;
  std::optional<std::string> live_row;
  std::optional<std::string> live_group;
  // The first "named…" section up to its first blank line, trimmed; none when that is empty or
  // a list.
  std::optional<std::string> named_line;
  friend bool operator==(const RoundFacts&, const RoundFacts&) = default;
};
RoundFacts read_round_facts(std::string_view round);

// items/<slug>.md: its front matter `vendor`, "" without one.
std::string item_vendor_of(std::string_view item);

// views/<slug>.md: the "# " title of the text after its front matter, none without one.
std::optional<std::string> view_title_of(std::string_view view);

// asks/<stem>.md: whether the round has done it (front matter `status` exactly "done").
bool ask_is_done(std::string_view ask);

// Registry/<id>/questions/setup-business.md: while the card's front matter says `status`
// "answered", the trimmed text after its first "## answer" heading (ASCII case ignored); none
// when that is empty, the card is not answered, or it has no such heading.
std::optional<std::string> setup_business_answer_of(std::string_view card);

}  // namespace tavrin::decisions
