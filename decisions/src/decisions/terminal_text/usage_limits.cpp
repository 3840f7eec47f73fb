/*
 * Finds a usage-limit notice near the bottom of a captured screen and works out when the limit
 * resets. The Claude reader needs the whole notice on one line, while the Codex reader joins
 * wrapped lines and rewrites their clock as "resets …", so both end in the same time parser. That
 * parser turns a 12-hour clock into the next such moment in the caller's zone. A notice whose time
 * can't be read is still returned, with the time left empty. Separately, the reset wording can be
 * cut out as text without interpreting it.
 */
#include "decisions/terminal_text/usage_limits.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "decisions/terminal_text/agent_screens.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

bool holds_text(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Words split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  // The words are views into `text`, so its owner must outlive them. Runs of white space add no
  // empty words, which lets callers use front() on a word unchecked.
  std::vector<std::string_view> words;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    UChar32 c = 0;
    // U8_NEXT moves `i` past the character and gives a negative value for malformed bytes, which
    // therefore stay inside their word.
    U8_NEXT(text.data(), i, text.size(), c);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = i;
    }
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

// A whole unsigned decimal within 32 bits, a leading "+" allowed.
std::optional<std::uint32_t> clock_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  // For an unsigned type from_chars takes no sign, so "-3" and a second "+" fail here, as do
  // overflow and trailing characters.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view without_trailing(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

bool ends_am_pm(std::string_view word) {
  return word.ends_with("am") || word.ends_with("pm");
}

}  // namespace

// Any zone named in the text is ignored: the clock is read as wall time in `zone`.
std::optional<timefmt::OffsetDateTime> parse_reset_time(std::string_view text, timefmt::Instant now,
                                                        const timefmt::TimeZone& zone) {
  const std::string lower = text::to_lower(text);
  const std::size_t at = lower.find("reset");
  if (at == std::string::npos) return std::nullopt;
  const std::vector<std::string_view> words = words_of(std::string_view(lower).substr(at));
  std::string_view clock;
  // Starts after the word that holds "reset" and stops at the first one ending in am or pm. The
  // digits must be attached: in "3 pm" the word found is "pm", which leaves no hour and gives
  // none.
  for (std::size_t i = 1; i < words.size() && clock.empty(); ++i)
    if (words[i].size() >= 2 && ends_am_pm(words[i])) clock = words[i];
  if (clock.empty()) return std::nullopt;
  const bool pm = clock.ends_with("pm");
  clock.remove_suffix(2);
  const std::size_t colon = clock.find(':');
  const auto hour = clock_number(clock.substr(0, colon));
  std::string_view minute_text = "0";
  if (colon != std::string_view::npos) {
    minute_text = clock.substr(colon + 1);
    // Anything from a second colon on is dropped unread, so "3:30:15pm" gives minute 30.
    minute_text = minute_text.substr(0, minute_text.find(':'));
  }
  const auto minute = clock_number(minute_text);
  if (!hour || !minute || *minute > 59) return std::nullopt;

  const auto local_now = zone.to_local(now);
  if (!local_now) return std::nullopt;
  // The remainder makes 12am hour 0 and 12pm hour 12, while 3pm becomes 15. The date is today's in
  // the zone, not in UTC.
  timefmt::DateTime candidate{local_now->wall.date, static_cast<int>(*hour % 12 + (pm ? 12 : 0)),
                              static_cast<int>(*minute), 0, 0};
  timefmt::DateTime now_second = local_now->wall;
  now_second.nanos = 0;
  // A time equal to the current second counts as past. At 14:00, "3pm" is today at 15:00 but "2pm"
  // is tomorrow. Going through the day count carries over month and year ends.
  if (candidate <= now_second) {
    const auto next = timefmt::date_from_days(timefmt::days_since_epoch(candidate.date) + 1);
    if (!next) return std::nullopt;
    candidate.date = *next;
  }
  const timefmt::LocalResolution resolved = zone.resolve(candidate);
  // A wall time that a clock change skips or repeats names no single instant, so none is returned
  // rather than a guess.
  if (resolved.kind != timefmt::LocalKind::unique) return std::nullopt;
  return timefmt::OffsetDateTime{candidate, zone.offset_at(resolved.earliest)};
}

std::optional<UsageLimitNotice> claude_usage_limit(std::string_view screen, timefmt::Instant now,
                                                   const timefmt::TimeZone& zone) {
  const std::vector<std::string_view> lines = last_screen_lines(screen, 40);
  // Read from the bottom, so the lowest matching notice wins over older ones still on the screen.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string lower = text::to_lower(*it);
    if ((holds_text(lower, "hit your") || holds_text(lower, "reached your")) && holds_text(lower, "limit") &&
        holds_text(lower, "reset"))
      return UsageLimitNotice{std::string(text::trim(*it)), parse_reset_time(*it, now, zone)};
  }
  return std::nullopt;
}

std::optional<UsageLimitNotice> codex_usage_limit(std::string_view screen, timefmt::Instant now,
                                                  const timefmt::TimeZone& zone) {
  const std::vector<std::string_view> lines = last_screen_lines(screen, 40);
  // The line count stands for "not found"; it also covers an empty screen, where the loop below
  // never runs.
  std::size_t notice = lines.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string lower = text::to_lower(lines[i]);
    if ((holds_text(lower, "hit your usage limit") || holds_text(lower, "usage limit reached")) &&
        !holds_text(lower, "claude")) {
      notice = i;
      break;
    }
  }
  if (notice == lines.size()) return std::nullopt;
  UsageLimitNotice out;
  // Takes the notice line and at most three below it, ending at a blank line or the prompt.
  // Joining them with spaces restores a "try again at" phrase broken across lines.
  for (std::size_t i = notice; i < lines.size() && i < notice + 4; ++i) {
    const std::string_view line = text::trim(lines[i]);
    if (i > notice && (line.empty() || line.starts_with("›"))) break;
    if (i > notice) out.message += ' ';
    out.message += line;
  }
  const std::string lower = text::to_lower(out.message);
  const std::size_t at = lower.find("try again at");
  if (at == std::string::npos) return out;
  const std::vector<std::string_view> words = words_of(std::string_view(lower).substr(at + 12));
  // Only a clock directly after the phrase is read. If a date comes first, as in "Jun 12", the
  // message is returned without a time.
  if (words.empty() || !holds_text(words[0], ":") || !text::is_ascii_digit(words[0].front())) return out;
  const std::string_view first = without_trailing(words[0], ".,");
  std::string clock;
  if (first.size() > 1 && ends_am_pm(first)) {
    // The added "resets" is the word parse_reset_time searches for and then skips. "try again at
    // 3:45 PM." arrives as "3:45" and "pm.", becomes "resets 3:45pm" and gives 15:45.
    clock = "resets " + std::string(first);
  } else if (words.size() > 1) {
    const std::string_view second = without_trailing(words[1], ".,");
    if (second != "am" && second != "pm") return out;
    clock = "resets " + std::string(first) + std::string(second);
  } else {
    return out;
  }
  out.resets_at = parse_reset_time(clock, now, zone);
  return out;
}

std::optional<std::string> reset_phrase(std::string_view text) {
  // The offset found in this copy is used to cut the original `text`, so lowering must not change
  // the byte count; an ASCII-only fold keeps it.
  const std::string lower = text::ascii_lower(text);
  // "resets at " comes before "resets ", or the "at" would stay in the result. The first pattern
  // present decides, and later ones aren't tried even if its phrase is rejected.
  for (std::string_view pattern : {"try again at ", "resets at ", "resets "}) {
    const std::size_t at = lower.find(pattern);
    if (at == std::string::npos) continue;
    std::string_view rest = text.substr(at + pattern.size());
    for (std::string_view stop : {"\n", "|", "·"}) rest = rest.substr(0, rest.find(stop));
    rest = text::trim(rest);
    rest = text::trim(without_trailing(rest, "."));
    if (rest.empty()) return std::nullopt;
    // A phrase without a digit, such as "resets soon", names no time and gives none.
    for (char c : rest)
      if (text::is_ascii_digit(c)) return std::string(rest);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavrin::decisions
