// The rail beside the letter: a tally of where the proof of the period's lines came from, the
// "Not finished today" card while the run is collecting, and the door into every line. Every word
// and number is decided here; the page only draws it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vault/period_view.h"

namespace tavrin::desktop::vault {

struct RailTally {
  std::string label;
  std::size_t count = 0;
  bool operator==(const RailTally&) const = default;
};

struct RailReply {
  bool shows_rail = false;  // the view has a line, even when every one is left off the rail
  std::string title;        // "<period label>, so far" or ", in short" once sent or done
  std::vector<RailTally> tallies;
  bool stage_allows = false;        // the run is not yet sent or done
  std::optional<std::string> line;  // the every-line sentence; none when no line is kept
};

// The tallies in their fixed order ("In your photos" ... "You explained"), then every other
// named source together as "From somewhere else"; sections without a line are left out.
RailReply period_rail_reply(const PeriodView& view);

// "<n> line(s), <s> of them on the statement — each with what backs it and where that came
// from." with statement lines, else "<n> transaction(s), each with ..."; none for n = 0.
std::optional<std::string> every_line_sentence(std::size_t kept, std::size_t on_statement);

// The page's reply: shows_rail, title, tallies, not_finished_today, every_line, in that order.
std::string period_rail_json(const RailReply& rail);

}  // namespace tavrin::desktop::vault
