/*
 * Turns the placed parties of a map into what the screens show, either rows for one ring or the
 * full page of one party. Both paths share the label helpers, so a kind or sector reads the same
 * in a row and on a page. The page also parses the party's log text line by line and takes its
 * fixed words from the `map` texts of the screen's language. Nothing is kept between calls;
 * `today` comes in as text and is compared and formatted, never read from a clock.
 */
#include "decisions/other_editions/naf_ask/map_party_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_records/placed_parties.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Joins the parts of a shown line and also splits log lines in parse_party_log_line, so changing
// it changes which log entries are recognised. The dot takes two bytes in UTF-8, which is why
// offsets use kDot.size().
constexpr std::string_view kDot = " · ";
constexpr std::string_view kMeetingHint =
    "This move means a meeting: a call, a video call, a demo, a visit or an event. Writing to people (a "
    "mail, a "
    "reply, a chat, a comment) is not a meeting.";

std::string map_text(std::string_view key, const UiLocale& locale,
                     const std::vector<PlaceholderPair>& pairs = {}) {
  return i18n_text("map", key, pairs, locale);
}

// `direct_mail` becomes `Direct Mail`.
std::string words_of_key(std::string_view key) {
  std::string spaced(key);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return title_case_words(spaced);
}

// The party's money key as the page shows it; "unknown" is the record's word for nothing said.
std::string pays_text(const PlacedParty& party) {
  return party.value == "unknown" ? std::string() : party.value;
}

// "<date> · <event> — <what> · <source>" of the line that put the party in its ring.
std::string why_text(const LogLine& line, std::string_view today) {
  std::string source = fmt::format("{}: {}", line.source.scheme, line.source.reference);
  if (line.source.read) source += fmt::format(" (read {})", *line.source.read);
  return fmt::format("{}{}{} — {}{}{}", date_label_within_year(line.date, today), kDot, line.event, line.what,
                     kDot, source);
}

}  // namespace

// Unlike map_label_or_words, an empty label in the map's table is taken as it is and gives an
// empty text.
std::string map_sector_label(std::string_view key,
                             std::span<const std::pair<std::string, std::string>> labels) {
  return radar_kind_label(key, labels);
}

std::string map_label_or_words(std::string_view key,
                               std::span<const std::pair<std::string, std::string>> labels) {
  // An entry with an empty label is passed over, so a later entry with the same key can still
  // supply the word.
  for (const auto& [k, label] : labels)
    if (k == key && !label.empty()) return label;
  return words_of_key(key);
}

TalkFlag parse_talk_flag(std::optional<std::string_view> text) {
  if (!text) return TalkFlag::unknown;
  // Quotes are stripped from each end on its own and need not pair up: `'false` becomes `false`
  // and gives no.
  std::string_view word = text::trim(*text);
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
  const std::string lower = text::to_lower(word);
  if (lower == "no" || lower == "false") return TalkFlag::no;
  if (lower == "yes" || lower == "true") return TalkFlag::yes;
  return TalkFlag::unknown;
}

std::vector<RingRow> map_ring_rows(std::span<const PlacedParty> parties, std::uint64_t ring,
                                   std::optional<std::string_view> kind,
                                   std::optional<std::string_view> sector,
                                   std::span<const std::string> needs_you, std::string_view today,
                                   const MapLabels& labels) {
  std::vector<RingRow> rows;
  for (const PlacedParty& party : parties) {
    // A filter that is not given lets each party through; those given must all match.
    if (party.placement.ring != ring || (kind && party.kind != *kind) || (sector && party.sector != *sector))
      continue;
    RingRow row;
    row.slug = party.slug;
    row.name = party.name;
    row.subtitle = fmt::format("{}{}{}", map_label_or_words(party.kind, labels.kinds), kDot,
                               map_sector_label(party.sector, labels.sectors));
    if (party.last_touch) row.subtitle += fmt::format("{}last touch {}", kDot, *party.last_touch);
    // Owner and due date are shown only as part of a next step. A party without one leaves `next`
    // unset, even if it has an owner.
    if (party.next_step) {
      std::string next = *party.next_step;
      if (party.owner) next += fmt::format("{}{}", kDot, title_case_words(*party.owner));
      if (party.due) next += fmt::format("{}{}", kDot, *party.due);
      row.next = std::move(next);
    }
    row.needs_you = std::find(needs_you.begin(), needs_you.end(), party.slug) != needs_you.end();
    // Dates are compared as text, which follows the calendar only while both are written as
    // YYYY-MM-DD. A step due 2026-05-01 is late on 2026-05-02 but not on the day itself, and a due
    // date without a next step is never late.
    row.late = party.next_step && party.due && std::string_view(*party.due) < today;
    row.talk = party.next_step_talk ? parse_talk_flag(*party.next_step_talk) : TalkFlag::unknown;
    // The badges are added in a fixed order, and operator== on a row compares them in that order.
    // An unknown talk flag adds no badge, so a row has at most three.
    if (row.needs_you) row.badges.push_back({"needs_you", "needs you", std::nullopt});
    if (row.late) row.badges.push_back({"late", "late", std::nullopt});
    if (row.talk == TalkFlag::yes) row.badges.push_back({"talk", "talk", std::string(kMeetingHint)});
    if (row.talk == TalkFlag::no) row.badges.push_back({"no_talk", "no talk", std::string(kMeetingHint)});
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<PartyLogLine> parse_party_log_line(const UiLocale& locale, std::string_view line) {
  std::string_view rest = text::trim(line);
  if (!rest.starts_with("- ")) return std::nullopt;
  rest.remove_prefix(2);
  // Only the first two dots split the line, so the text may hold more of them: `2026-05-03 · call
  // · Talked · agreed` keeps `Talked · agreed` as its body.
  const auto first_dot = rest.find(kDot);
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = rest.find(kDot, first_dot + kDot.size());
  if (second_dot == std::string_view::npos) return std::nullopt;
  const std::string_view date = rest.substr(0, first_dot);
  const std::string_view kind = rest.substr(first_dot + kDot.size(), second_dot - first_dot - kDot.size());
  const std::string_view body = rest.substr(second_dot + kDot.size());
  // A shape test, not a calendar check: at least ten bytes, starting with a digit. `2026-5-3` is
  // too short and `someday 10` starts with a letter.
  if (date.size() < 10 || date.front() < '0' || date.front() > '9') return std::nullopt;

  PartyLogLine out{std::string(date), text::to_upper(kind), std::string(body), std::nullopt};
  constexpr std::string_view kSource = " — source: ";
  // The text is cut at the first source mark and the rest goes into the translated source line.
  // The mark ends in a blank, and the line was trimmed before, so a line ending in `— source:`
  // with nothing after it keeps those words in its text.
  if (const auto at = body.find(kSource); at != std::string_view::npos) {
    out.text = std::string(body.substr(0, at));
    out.source_line =
        map_text("source_line", locale, {{"source", std::string(body.substr(at + kSource.size()))}});
  }
  return out;
}

// In English the prefix is `About Ana Lima: `, the form that new_map_ask takes off a question
// again when given the same subject.
AskButton ask_about_button(std::string_view name, const UiLocale& locale) {
  return AskButton{map_text("ask_about_this", locale), std::string(name),
                   map_text("about_prefix", locale, {{"subject", std::string(name)}})};
}

std::optional<PartyPage> map_party_page(const MapAnalysis& analysis, std::string_view slug,
                                        std::optional<std::string_view> log, std::string_view today,
                                        const MapLabels& labels, const UiLocale& locale) {
  const std::vector<PlacedParty> placed = placed_parties(analysis, today);
  const auto found =
      std::find_if(placed.begin(), placed.end(), [&](const PlacedParty& p) { return p.slug == slug; });
  if (found == placed.end()) return std::nullopt;
  // Refers into `placed`, so that vector has to live until the page is filled.
  const PlacedParty& party = *found;
  const std::string unknown = map_text("unknown", locale);

  PartyPage page;
  page.slug = party.slug;
  page.name = party.name;
  std::string subtitle = fmt::format("{}{}{}", map_label_or_words(party.kind, labels.kinds), kDot,
                                     map_sector_label(party.sector, labels.sectors));
  if (party.owner) subtitle += fmt::format("{}{}", kDot, title_case_words(*party.owner));
  page.eyebrow = text::to_upper(subtitle);

  std::string where = party.placement.ring_name;
  if (party.days_in_ring)
    where += ", " + map_text("n_days", locale, {{"count", std::to_string(*party.days_in_ring)}});
  page.facts.emplace_back(map_text("fact_where", locale), std::move(where));
  // This fact is left out when no log line explains the ring, while the other four are always
  // there. The position of the later facts therefore depends on it.
  if (party.placement.because)
    page.facts.emplace_back(map_text("fact_why", locale), why_text(*party.placement.because, today));
  const std::string pays = pays_text(party);
  // Empty stands for nothing said and is shown as the translated word for unknown, like a missing
  // last touch or owner.
  page.facts.emplace_back(map_text("fact_pays", locale), pays.empty() ? unknown : pays);
  page.facts.emplace_back(map_text("fact_last_touch", locale), party.last_touch.value_or(unknown));
  page.facts.emplace_back(map_text("fact_owner", locale),
                          party.owner ? title_case_words(*party.owner) : unknown);

  // Sorted as a copy because the analysis is const. Rings with the same index keep the order of
  // the map file.
  std::vector<Ring> rings = analysis.map_file.rings.rings;
  std::stable_sort(rings.begin(), rings.end(),
                   [](const Ring& a, const Ring& b) { return a.index < b.index; });
  // Passed means a lower number than the current ring, not that the log shows the party there.
  // With the party in ring 3, rings 0 to 2 are passed and ring 4 is neither passed nor current.
  for (const Ring& ring : rings)
    page.rings.push_back({ring.name, ring.index == party.placement.ring, ring.index < party.placement.ring});

  if (log) {
    std::string_view rest = *log;
    while (true) {
      const auto at = rest.find('\n');
      // Parsing comes before the end test, so a last line without a line break still counts. Lines
      // of another shape are dropped without a word.
      if (auto line = parse_party_log_line(locale, rest.substr(0, at))) page.log.push_back(std::move(*line));
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
    // The log is turned round, not sorted: newest first holds when the entries were written in
    // date order.
    std::reverse(page.log.begin(), page.log.end());
  }

  page.back = map_text("back", locale);
  page.log_title = map_text("log", locale);
  page.nothing_logged = map_text("nothing_logged", locale);
  page.ask = ask_about_button(party.name, locale);
  return page;
}

}  // namespace tavrin::decisions
