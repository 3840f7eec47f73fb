/*
 * Turns a question into the path, text and message of a new ask card, and finds and reads back the
 * newest card of a map. Writing and reading meet in two places: the file name, whose byte order
 * must follow time, and the front matter, whose keys and quoting the reader has to understand. The
 * time functions below serve both sides, turning Unix seconds into UTC text and text back into
 * seconds. Nothing here touches the disk or the clock; the caller passes in the time and the
 * notes.
 */
#include "decisions/other_editions/naf_ask/map_ask.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "text/frontmatter_split.h"
#include "text/lines.h"
#include "text/replace.h"
#include "text/trim.h"
#include "time/civil.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kMapsPrefix = "Notes/brimlo/maps/";

// The map name becomes one segment of the card's path, so names that would leave the folder or add
// a level, such as ".." or "a/b", are refused along with the empty name.
bool plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// The subject on the card's one `about:` line: a line break (or any other control character,
// NEL and the Unicode line and paragraph separators included) would let it write keys of its
// own into the front matter, so each becomes a blank. Double quotes are escaped for the reader.
std::string about_value(std::string_view subject) {
  std::string out;
  out.reserve(subject.size() + 2);
  for (std::size_t i = 0; i < subject.size(); ++i) {
    // Bytes of 0x80 and above may be negative as plain char, so the comparisons below need the
    // unsigned value.
    const auto c = static_cast<unsigned char>(subject[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < subject.size() && static_cast<unsigned char>(subject[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(subject[i + 1]) <= 0x9f) {
      out += ' ';
      // A two-byte control character gives one blank: this step and the loop's own pass over both
      // bytes. The three-byte separators below work the same way with a step of two.
      ++i;
    } else if (c == 0xe2 && subject.substr(i, 3).size() == 3 && subject[i + 1] == '\x80' &&
               (subject[i + 2] == '\xa8' || subject[i + 2] == '\xa9')) {
      out += ' ';
      i += 2;
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// An ask is a hand-edited note: its keys are read up to a closing line, or to the end when it has
// none, while its question starts after the closing line, or at the top when it has none.
constexpr text::FrontmatterRules kAskKeys = text::kHandEditedFrontmatter;
constexpr text::FrontmatterRules kAskQuestion = [] {
  text::FrontmatterRules rules = text::kHandEditedFrontmatter;
  rules.unclosed_runs_to_end = false;
  return rules;
}();

// A signed decimal number filling the whole piece.
template <class Int>
std::optional<Int> whole_number(std::string_view piece) {
  // std::from_chars accepts a minus sign but no plus sign, so a plus is taken off first. "+5"
  // gives 5, while "5a" and " 5" give none because the whole piece must be a number.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  Int value{};
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (piece.empty() || ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Zero padding gives the fields a fixed width, so for four-digit years byte order is time order,
// which latest_map_ask relies on. Second 0 gives "19700101-000000.md".
std::string stamp_file_name(std::int64_t now) {
  const CivilTime t = civil_from_seconds(now);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}.md", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

}  // namespace

std::optional<NewMapAsk> new_map_ask(std::string_view map, std::string_view words,
                                     std::optional<std::string_view> subject, std::int64_t now) {
  std::optional<std::string_view> about;
  // A subject of blanks only counts as no subject, so the card gets no `about:` line.
  if (subject && !text::trim(*subject).empty()) about = text::trim(*subject);
  std::string_view asked = text::trim(words);
  if (about) {
    const std::string prefix = fmt::format("About {}:", *about);
    // The message puts "About <subject>:" back in front, so leaving it on the words would say it
    // twice. With subject "Ann", the words "About Ann: who is she?" are saved as "who is she?".
    if (asked.starts_with(prefix)) asked = text::trim(asked.substr(prefix.size()));
  }
  // Tested after the prefix is gone, so words that are only "About Ann:" count as empty.
  if (asked.empty() || !plain_folder_name(map)) return std::nullopt;

  NewMapAsk card;
  card.path = fmt::format("{}{}/asks/{}", kMapsPrefix, map, stamp_file_name(now));
  card.text = fmt::format("---\nasked_at: {}\n", rfc3339_utc_text(now));
  if (about) card.text += fmt::format("about: \"{}\"\n", about_value(*about));
  card.text += fmt::format("status: open\n---\n\n{}\n", asked);
  if (about) card.message = fmt::format("About {}: ", *about);
  card.message += fmt::format("{}\n\n(Asked in the app; saved as {}. Mark it status: done when answered.)",
                              asked, card.path);
  return card;
}

std::optional<MapAsk> latest_map_ask(const NotesSnapshot& notes, std::string_view map) {
  const std::string prefix = fmt::format("{}{}/asks/", kMapsPrefix, map);
  const std::string* newest_key = nullptr;
  const std::string* newest_text = nullptr;
  // The keys are sorted, so the map's cards stand together: the walk starts at the first possible
  // key and stops at the first one without the prefix. The slash at the prefix's end keeps other
  // folders whose names merely begin alike out.
  for (auto it = notes.files.lower_bound(prefix); it != notes.files.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    // Files in folders below `asks/` and files that are not Markdown must not count as the newest
    // card.
    if (!rest.ends_with(".md") || rest.find('/') != std::string_view::npos) continue;
    newest_key = &it->first;  // the keys run in byte order, so the last one is the newest
    newest_text = &it->second;
  }
  if (!newest_key) return std::nullopt;

  const std::string_view text = *newest_text;
  MapAsk ask;
  ask.path = *newest_key;
  // A missing or unreadable stamp leaves the time empty, and the card is still returned.
  if (auto stamp = ask_front_matter_value(text, "asked_at")) ask.asked_at = parse_rfc3339_seconds(*stamp);

  const auto span = text::find_frontmatter(text, kAskQuestion);
  const auto lines = text::split_at_line_feeds(text.substr(span ? span->body : 0));
  std::string question;
  // Stops at the first line that starts with "## Answer", so neither the heading nor what follows
  // it enters the question.
  for (std::size_t i = 0; i < lines.size() && !lines[i].starts_with("## Answer"); ++i) {
    if (i > 0) question += '\n';
    question += lines[i];
  }
  ask.question = std::string(text::trim(question));
  // An absent status compares unequal to "done", so such a card counts as open. The match is
  // exact, capitals included.
  ask.done = ask_front_matter_value(text, "status") == "done";
  // The answer is read from the front matter key, not from the "## Answer" part of the body.
  ask.answer = ask_front_matter_value(text, "answer");
  ask.has_card = ask_front_matter_value(text, "card").has_value();
  return ask;
}

std::optional<std::string> ask_front_matter_value(std::string_view text, std::string_view key) {
  const auto span = text::find_frontmatter(text, kAskKeys);
  if (!span) return std::nullopt;
  for (const std::string_view line : text::split_at_line_feeds(
           text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin))) {
    // The character right after the key must be the colon, so "ask" does not match "asked_at:". A
    // line that ends with the key yields an empty piece there and is passed over.
    if (!line.starts_with(key) || line.substr(key.size()).substr(0, 1) != ":") continue;
    const std::string_view value = text::trim(line.substr(key.size() + 1));
    // The search ends here even if a later line repeats the key with a value.
    if (value.empty()) return std::nullopt;
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string inner(value.substr(1, value.size() - 2));
      text::replace_all(inner, "\\\"", "\"");
      if (inner.empty()) return std::nullopt;
      return inner;
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view given) {
  const std::string_view s = text::trim(given);
  // At least twenty characters are needed: nineteen for date and time and one or more for the
  // zone. This also keeps the fixed positions read here and below inside the text.
  if (s.size() <= 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const auto year = whole_number<std::int64_t>(s.substr(0, 4));
  const auto month = whole_number<int>(s.substr(5, 2));
  const auto day = whole_number<int>(s.substr(8, 2));
  const auto hour = whole_number<std::int64_t>(s.substr(11, 2));
  const auto minute = whole_number<std::int64_t>(s.substr(14, 2));
  const auto second = whole_number<std::int64_t>(s.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::string_view zone = s.substr(19);
  // The fraction is dropped, not rounded, so "10:00:00.9Z" gives the same second as "10:00:00Z". A
  // zone must still follow it.
  if (zone.starts_with('.')) {
    std::size_t digits = 1;
    while (digits < zone.size() && zone[digits] >= '0' && zone[digits] <= '9') ++digits;
    zone.remove_prefix(digits);
  }
  std::int64_t offset = 0;
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto hours = whole_number<std::int64_t>(zone.substr(1, 2));
    const auto minutes = whole_number<std::int64_t>(zone.substr(4, 2));
    if (!hours || !minutes) return std::nullopt;
    // The offset says how far local time is ahead of UTC, so it is subtracted at the end.
    // "1970-01-01T01:00:00+01:00" gives 3600 - 3600 = 0.
    offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  // Years of four characters keep the arithmetic far from overflow.
  const std::int64_t days = timefmt::days_since_epoch(timefmt::Date{static_cast<int>(*year), *month, *day});
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

CivilTime civil_from_seconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division in C++ rounds toward zero, so times before 1970 leave a negative rest and need one
  // day borrowed. For -1 the rest becomes 86399 and the day -1, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const timefmt::Date date = timefmt::civil_from_days(days);
  return CivilTime{date.year,
                   date.month,
                   date.day,
                   static_cast<int>(rest / 3600),
                   static_cast<int>(rest / 60 % 60),
                   static_cast<int>(rest % 60)};
}

// For four-digit years parse_rfc3339_seconds reads this text back to the same second, which is how
// a card's `asked_at` survives being saved.
std::string rfc3339_utc_text(std::int64_t seconds) {
  const CivilTime t = civil_from_seconds(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

}  // namespace tavrin::decisions
