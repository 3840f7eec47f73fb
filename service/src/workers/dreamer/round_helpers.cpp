/*
 * Supports the decision to start a round with two pieces of process-wide state, the map of start
 * times and the last logged line, each behind its own mutex and empty again after a restart. The
 * card tests are pure text functions: card_lines cuts a card into views, and the field tests read
 * those line by line without a YAML parser. cadence_round_live combines the session names it is
 * given with the check for finished sessions.
 */
#include "workers/dreamer/round_helpers.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/round_bookkeeping.h"
#include "text/trim.h"
#include "time/rfc3339.h"

namespace tavrin::workers {

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer_cron";
constexpr auto kStartMemory = std::chrono::seconds(900);

std::mutex starts_mu;
std::map<std::string, std::chrono::steady_clock::time_point> starts;

std::mutex last_line_mu;
std::optional<std::string> last_line;

// The views point into the card's text, so that text must outlive them. An empty card, or one
// ending in a newline, yields a last empty line.
std::vector<std::string_view> card_lines(std::string_view card) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = card.find('\n');
    std::string_view line = card.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    card.remove_prefix(end + 1);
  }
  return lines;
}

// Strips all leading and trailing quotes, not one matched pair.
std::string_view strip_quotes(std::string_view value) {
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return value;
}

// Whole seconds from `from` to `to`, rounded toward zero.
std::int64_t whole_seconds_between(timefmt::Instant from, timefmt::Instant to) {
  std::int64_t secs = to.seconds - from.seconds;
  const std::int64_t nanos = std::int64_t(to.nanos) - std::int64_t(from.nanos);
  // From 10.9 s to 12.1 s the seconds differ by 2 and the nanos are negative, so the result drops
  // to 1.
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs;
}

}  // namespace

bool recently_started(const std::string& key) {
  return recently_started_at(key, std::chrono::steady_clock::now());
}

bool recently_started_at(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(starts_mu);
  const auto it = starts.find(key);
  // A `now` before the mark gives a negative difference and counts as recent.
  return it != starts.end() && now - it->second < kStartMemory;
}

void mark_started(const std::string& key) {
  mark_started_at(key, std::chrono::steady_clock::now());
}

void mark_started_at(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(starts_mu);
  starts[key] = now;
}

void log_when_changed(const std::string& text) {
  std::lock_guard lock(last_line_mu);
  // An empty optional equals no string, so the first text is logged even if it is empty.
  if (last_line == text) return;
  TV_INFO(kLog, "{}", text);
  last_line = text;
}

std::optional<std::string> card_field(std::string_view card, std::string_view key) {
  for (std::string_view line : card_lines(card)) {
    // The size test guards the index after it. Requiring the colon right behind the key keeps
    // `status_note` from answering for `status`.
    if (!line.starts_with(key) || line.size() == key.size() || line[key.size()] != ':') continue;
    return std::string(strip_quotes(text::trim(line.substr(key.size() + 1))));
  }
  return std::nullopt;
}

bool card_open_over_a_minute(std::string_view card, timefmt::Instant now) {
  if (card_field(card, "status") != "open") return false;
  const auto asked = card_field(card, "asked_at");
  if (!asked) return false;
  const auto at = timefmt::parse_rfc3339(*asked);
  return at && whole_seconds_between(at->instant(), now) > 60;
}

bool is_live_growth_card(std::string_view card) {
  const auto lines = card_lines(card);
  // Compares whole trimmed lines, so an indented field matches but a quoted value does not, unlike
  // in card_field.
  const auto any_trimmed = [&](std::string_view wanted) {
    for (std::string_view line : lines)
      if (text::trim(line) == wanted) return true;
    return false;
  };
  if (!any_trimmed("asked_by: dreamer:growth-round") && !any_trimmed("asked_by: dreamer:map-scan"))
    return false;
  if (any_trimmed("kind: favour")) return false;
  if (any_trimmed("status: open")) return true;
  if (!any_trimmed("status: answered")) return false;
  // Here the line is taken untrimmed: an indented `picked_up_at:` does not end the card's life.
  for (std::string_view line : lines)
    if (line.starts_with("picked_up_at:")) return false;
  return true;
}

bool cadence_round_live(const std::vector<std::string>& sessions, std::string_view cadence) {
  const auto prefixes = integrations::agents::cadence_session_prefixes(cadence);
  for (const std::string& name : sessions)
    for (const std::string& prefix : prefixes)
      if (name.starts_with(prefix) && !integrations::agents::session_finished_check(name)) return true;
  return false;
}

}  // namespace tavrin::workers
