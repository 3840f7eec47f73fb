/*
 * Reads the correspondence log into entries and answers what is asked of them: who speaks, whether
 * the last exchange was a sent one, how an entry sums up in one line and on which day it falls.
 * parse_correspondence_log cuts the text at its "## " headings, and its entries carry the kind,
 * time and text that the other functions take. Questions about a kind go through lower_kind, so
 * letter case and anything after the separator have no bearing.
 */
#include "decisions/letters/correspondence_log.h"

#include <fmt/format.h>

#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/replace.h"
#include "text/trim.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/strftime.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kHeadingSeparator = " \xC2\xB7 ";

std::string lower_kind(std::string_view kind) {
  return text::to_lower(correspondence_kind_part(kind));
}

bool holds(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to,
                       char glue) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += glue;
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<CorrespondenceEntry> parse_correspondence_log(std::string_view text) {
  std::vector<CorrespondenceEntry> entries;
  std::optional<CorrespondenceEntry> open;
  std::vector<std::string_view> lines;
  // Ends the entry being read, at the next heading and once more after the loop for the last
  // entry. An entry whose text trims to nothing is dropped, but lines is cleared either way so
  // nothing carries over into the next one.
  const auto close = [&] {
    if (!open) return;
    open->text = std::string(text::trim(join_lines(lines, 0, lines.size(), '\n')));
    if (!open->text.empty()) entries.push_back(*std::move(open));
    open.reset();
    lines.clear();
  };
  for (std::string_view line : split_text_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > 2 && line.starts_with("## ")) {
      close();
      // Trimming comes before the search, so "Sent ·" with nothing after the dot has lost its
      // closing space, holds no separator and stays whole as the kind, with no time.
      const std::string_view heading = text::trim(line.substr(3));
      open.emplace();
      if (const auto at = heading.find(kHeadingSeparator); at != std::string_view::npos) {
        open->kind = std::string(heading.substr(0, at));
        open->when = std::string(text::trim(heading.substr(at + kHeadingSeparator.size())));
      } else {
        open->kind = std::string(heading);
      }
      continue;
    }
    // A title line is skipped even inside an entry. "### kept" and a bare "#" do not begin with "#
    // " and remain text.
    if (line.starts_with("# ")) continue;
    if (open) lines.push_back(line);
  }
  close();
  return entries;
}

std::string correspondence_kind_part(std::string_view kind) {
  return std::string(kind.substr(0, kind.find(kHeadingSeparator)));
}

bool correspondence_is_reply(std::string_view kind) {
  const std::string k = lower_kind(kind);
  return holds(k, "reply") || holds(k, "from accountant") || holds(k, "received");
}

bool correspondence_entry_is_sent(std::string_view kind) {
  return !correspondence_is_reply(kind) && holds(lower_kind(kind), "sent");
}

CorrespondenceSpeaker correspondence_speaker(std::string_view kind) {
  // Exchanges are told first, so "You said: sent" counts as one and not as the user speaking.
  if (correspondence_is_reply(kind) || correspondence_entry_is_sent(kind))
    return CorrespondenceSpeaker::exchange;
  const std::string k = lower_kind(kind);
  if (k == "you" || k.starts_with("you ") || holds(k, "you said") || holds(k, "you told") ||
      holds(k, "your answer"))
    return CorrespondenceSpeaker::user;
  return CorrespondenceSpeaker::other;
}

// Walks back from the newest entry and passes over kinds that are neither reply nor sent, so "Sent
// to accountant" then "You said" still gives true. An empty log gives false.
bool correspondence_last_sent(const std::vector<CorrespondenceEntry>& entries) {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (correspondence_is_reply(entry->kind)) return false;
    if (correspondence_entry_is_sent(entry->kind)) return true;
  }
  return false;
}

std::string correspondence_entry_body(std::string_view text) {
  const auto lines = split_on(text, '\n');
  std::vector<std::string_view> quoted;
  while (quoted.size() < lines.size() && lines[quoted.size()].starts_with('>'))
    quoted.push_back(text::trim(lines[quoted.size()].substr(1)));
  std::string summary(text::trim(join_lines(quoted, 0, quoted.size(), ' ')));
  if (summary.empty()) {
    // With no quote, or one made of bare ">" lines, step past it and take the first run of
    // non-blank lines: "Thanks,", "see you.", "", "More words." gives "Thanks, see you."
    std::size_t rest = 0;
    while (rest < lines.size() && !lines[rest].empty() && lines[rest].starts_with('>')) ++rest;
    const std::string remaining(text::trim(join_lines(lines, rest, lines.size(), '\n')));
    const auto paragraph_lines = split_on(remaining, '\n');
    std::size_t first = 0;
    while (first < paragraph_lines.size() && text::trim(paragraph_lines[first]).empty()) ++first;
    std::size_t last = first;
    while (last < paragraph_lines.size() && !text::trim(paragraph_lines[last]).empty()) ++last;
    summary = std::string(text::trim(join_lines(paragraph_lines, first, last, ' ')));
  }
  // Markers are stepped over in place: a copy per marker is quadratic in a line of them.
  std::string_view lead = summary;
  // One byte goes per turn and the trim takes the space after it: "- * item" becomes "* item",
  // then "item".
  while (lead.starts_with("- ") || lead.starts_with("* ") || lead.starts_with('#'))
    lead = text::trim(lead.substr(1));
  summary = std::string(lead);
  for (std::string_view marker : {"**", "__", "`", "*", "_"}) text::replace_all(summary, marker, "");
  return std::string(text::trim(summary));
}

std::optional<std::string> correspondence_when_label(std::string_view when) {
  const auto seconds = timefmt::parse_rfc3339_secs(when);
  if (!seconds) return std::nullopt;
  // Division rounds toward zero, so times before 1970 are rounded down by hand: -3600 gives
  // -((3600 + 86399) / 86400) = -1, the last day of 1969, where plain division would give day 0.
  const std::int64_t days = *seconds >= 0 ? *seconds / 86400 : -((-*seconds + 86399) / 86400);
  const auto date = timefmt::date_from_days(days);
  if (!date || date->month < 1 || date->month > 12) return std::nullopt;
  return fmt::format("{} {}", date->day, timefmt::month_name(date->month));
}

std::string not_arrived_line(std::string_view who, std::string_view what) {
  return fmt::format("{} hasn't said {} arrived.", who, what);
}

}  // namespace tavrin::decisions
