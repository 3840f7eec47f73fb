/*
 * Builds the texts and starting values that the map drawings need from a scheme, a locale's
 * language and a map summary. Dates pass through three stages: the record text becomes a day
 * number, the day number a civil date, and the civil date a text in the language's pattern. When a
 * stage gives nothing, the English label takes over. Sector names likewise try the supplied labels
 * first and fall back to a name made from the key. The functions share no state; what they need
 * comes in through their arguments.
 */
#include "decisions/i18n/drawing_words.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "decisions/i18n/date_patterns.h"
#include "decisions/money_round/name_and_date_text.h"
#include "decisions/other_editions/naf_records/map_screen.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/sector_uncounted.h"
#include "text/case.h"
#include "time/civil.h"

namespace tavrin::decisions {
namespace {

// emplace does not overwrite, so when a key occurs twice in `pairs` the first text stays.
std::map<std::string, std::string, std::less<>> sorted(const WordPairs& pairs) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [key, text] : pairs) out.emplace(key, text);
  return out;
}

// The first character in upper case (full mapping: it may become several), the rest as it is.
std::string upper_first(std::string_view piece) {
  if (piece.empty()) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
  const auto length = static_cast<int32_t>(piece.size());
  int32_t i = 0;
  UChar32 c;
  // U8_NEXT moves `i` past one whole character, so "é" leaves it at 2 and both bytes are
  // upper-cased together. It sets `c` negative for ill-formed UTF-8, and those bytes are then
  // copied as they are.
  U8_NEXT(p, i, length, c);
  const auto first = static_cast<std::size_t>(i);
  std::string out = c < 0 ? std::string(piece.substr(0, first)) : text::to_upper(piece.substr(0, first));
  out += piece.substr(first);
  return out;
}

}  // namespace

// `region` is not set here and stays empty. The texts in braces are stored unfilled, so they must
// keep the placeholder names the drawing code fills in.
DrawingWords english_drawing_words(const SchemeWords& scheme) {
  DrawingWords w;
  w.language = "en";
  w.newest_label = scheme.newest_label;
  w.anonymous = "anonymous";
  w.planned = "planned {kind}";
  w.archived = "archived {kind}";
  w.not_ours = "{kind} \u00b7 not ours";
  w.more_count = "+{count} more";
  w.pages = "pages";
  w.pieces = "pieces";
  w.past_arrow = "\u2190 PAST";
  w.future_arrow = "TODAY \u00b7 FUTURE \u2192";
  w.per_week = "per week";
  w.people = "People";
  w.quiet_pages = "{count} quiet pages \u203a";
  w.quiet_pieces = "{count} quiet pieces \u203a";
  w.counted_not_named = "{count} {what}, counted, not one by one \u203a";
  w.more = "more";
  w.start_unknown = "start unknown";
  w.since_date = "since {date}";
  w.sector_labels = sorted(scheme.sector_labels);
  w.sector_descriptions = sorted(scheme.sector_descriptions);
  return w;
}

std::optional<std::string> format_date_pattern(const DrawingWords& words, int pattern, std::int64_t year,
                                               std::int64_t month, std::int64_t day) {
  // The month is checked here because write_date_pattern requires 1 to 12. The language must be
  // exactly two bytes, so "deu" gives none before any table is asked.
  if (month < 1 || month > 12 || words.language.size() != 2) return std::nullopt;
  const auto text = locale_date_pattern(words.language, pattern);
  const CldrMonthNames* names = cldr_month_names(words.language);
  if (!text || !names) return std::nullopt;
  return write_date_pattern(*text, *names, year, month, day);
}

std::string i18n_date_label(const DrawingWords& words, std::string_view date, std::string_view today) {
  // A record date may carry a time: "2024-05-03T09:30" is cut to its first ten characters. Shorter
  // texts go straight to the English form.
  if (date.size() >= 10) {
    if (const auto days = naf_parse_date(date.substr(0, 10))) {
      // Going through the day number turns an overlong day into a real date: "2025-02-30" becomes
      // 2 March 2025.
      const timefmt::Date civil = timefmt::civil_from_days(*days);
      // The year is compared as written in the two texts, not after the conversion. A `today`
      // shorter than four characters counts as another year, so the label then shows its year.
      const bool same_year = today.size() >= 4 && date.substr(0, 4) == today.substr(0, 4);
      if (auto label = format_date_pattern(words, same_year ? 1 : 2, civil.year, civil.month, civil.day))
        return *std::move(label);
    }
  }
  return english_date_label(date, today);
}

std::string map_kind_label(const DrawingWords& words, std::string_view sector) {
  // The map's std::less<> lets a string_view be looked up without building a string first.
  if (const auto it = words.sector_labels.find(sector); it != words.sector_labels.end()) return it->second;
  if (sector == "channel") return "Channel";
  if (sector == "brand") return "Brand";
  std::string spaced(sector);
  std::ranges::replace(spaced, '_', ' ');
  std::string out;
  std::size_t start = 0;
  // Each separator is written back, so empty words keep their spaces: "a__b" gives "A  B". An
  // empty key passes through once and gives an empty label.
  for (;;) {
    const auto space = spaced.find(' ', start);
    const auto end = space == std::string::npos ? spaced.size() : space;
    out += upper_first(std::string_view(spaced).substr(start, end - start));
    if (space == std::string::npos) break;
    out += ' ';
    start = space + 1;
  }
  return out;
}

std::string format_count_at_least(const Count& count) {
  // The number is read only in the two states that carry one; unknown leaves the switch for the
  // "?" below.
  switch (count.state()) {
    case Count::State::exact:
      return fmt::format("{}", *count.n());
    case Count::State::at_least:
      return fmt::format("\u2265{}", *count.n());
    case Count::State::unknown:
      break;
  }
  return "?";
}

NetworkViewSeed network_view_seed(const MapScreen& screen) {
  const Summary& summary = screen.summary;
  NetworkViewSeed seed;
  seed.sectors = summary.sectors;
  // Owners are gathered from the team cells of every ring, whatever their counts, so the same name
  // can be added several times.
  for (const auto& cell : summary.cells)
    if (cell.sector == "team")
      for (const auto& [owner, n] : cell.by_owner) seed.team_members.push_back(owner);
  std::ranges::sort(seed.team_members);
  // unique drops only neighbouring repeats, so the sort above has to come first.
  seed.team_members.erase(std::ranges::unique(seed.team_members).begin(), seed.team_members.end());
  for (const auto& sector : summary.sectors)
    if (sector_uncounted(summary, sector)) seed.uncounted_sectors.push_back(sector);
  return seed;
}

}  // namespace tavrin::decisions
