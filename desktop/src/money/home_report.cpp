/*
 * Builds the report part of the money home as JSON: the shown report cut into sections, the shelf
 * of other reports, the joint reports, notes on periods the sources do not fully cover, and what
 * was read. The source rows are parsed once from the round text and shared by the coverage notes
 * and the reading list. The other parts come from the report text and the lists of report names in
 * the inputs. A missing report or selection gives null or an empty list, not an error.
 */
#include "money/home_report.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "decisions/i18n/date_patterns.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/money_periods.h"
#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/name_and_date_text.h"
#include "money/money_home.h"
#include "money/money_word.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;
using PK = decisions::PeriodKind::Kind;

// A column whose cells run this long, or to this many words, is prose rather than figures.
constexpr std::size_t kTextCellCharacters = 25;
constexpr std::size_t kTextCellWords = 5;
// A source read from this many days into the period (or ending this many before its end) gets
// a note saying what the report lacks.
constexpr std::int64_t kCoverageGapDays = 15;

// Joins the half-open range from..to and trims the result, so blank lines around a table vanish
// and an empty range gives an empty string.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return std::string(text::trim(out));
}

bool is_text_cell(std::string_view cell) {
  // Emphasis marks are dropped first so that bold figures are not measured longer than they read.
  // Either limit is enough: "a b c d e" has nine characters but five words, and counts as prose.
  // Doubled spaces leave empty pieces, which are not words.
  std::string plain;
  for (char c : cell)
    if (c != '*' && c != '_' && c != '`') plain += c;
  const auto characters =
      std::ranges::count_if(plain, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  if (static_cast<std::size_t>(characters) >= kTextCellCharacters) return true;
  std::size_t words = 0;
  for (std::string_view piece : decisions::split_on(plain, ' ')) words += piece.empty() ? 0 : 1;
  return words >= kTextCellWords;
}

json door_of(const decisions::MarkdownTable& table) {
  json columns = json::array();
  // Starts at the second column, so entry 0 of text_columns speaks of header[1]. One prose cell
  // marks the whole column, and rows shorter than the header are passed over for the cells they
  // lack.
  for (std::size_t c = 1; c < table.header.size(); ++c)
    columns.push_back(std::ranges::any_of(
        table.rows, [&](const auto& row) { return c < row.size() && is_text_cell(row[c]); }));
  return {{"header", table.header}, {"rows", table.rows}, {"text_columns", std::move(columns)}};
}

json report_of(const HomeInputs& in) {
  if (!in.report_text) return nullptr;
  const decisions::RoundDocument doc = decisions::read_round_document(*in.report_text);
  json sections = json::array();
  for (const decisions::MarkdownSection& section : doc.sections) {
    // The plain form of a section, kept when the document's table is not in it: the whole body as
    // "before", with no "after" or "door".
    json object = {{"heading", section.title}, {"before", section.body}};
    if (doc.table) {
      const std::vector<std::string_view> lines = decisions::split_text_lines(section.body);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The table is tried at each line and compared with the one the document reader picked, so
        // other tables stay in the text. read->second is the line where the text after the table
        // begins, which lets the section be split around it.
        const auto read = decisions::read_markdown_table(lines, i);
        if (!read || read->first != *doc.table) continue;
        object = {{"heading", section.title},
                  {"before", join_lines(lines, 0, i)},
                  {"after", join_lines(lines, read->second, lines.size())},
                  {"door", door_of(*doc.table)}};
        break;
      }
    }
    sections.push_back(std::move(object));
  }
  // A title that is only the period's key ("2025-03") reads as the period in words.
  json title = nullptr;
  if (doc.title)
    title = decisions::period_kind(*doc.title).kind == PK::other
                ? *doc.title
                : decisions::money_period_label(*doc.title, in.locale);
  return {{"title", std::move(title)}, {"sections", std::move(sections)}};
}

std::int64_t year_or_2000(std::string_view text) {
  std::int64_t year = 0;
  // The whole text must be a number. "20a5" stops at the "a" and, like an empty text, gives 2000.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
  return ec == std::errc() && end == text.data() + text.size() ? year : 2000;
}

// A month on the shelf is its name alone: the year is the group's.
std::string month_word(std::string_view month, const decisions::UiLocale& locale) {
  std::int64_t number = 1;
  if (month.size() >= 2) {
    // The month is the last two characters, so "2025-03" gives 3. Text that does not read as a
    // number leaves 1, and the clamp keeps both the date pattern and the English fallback within 1
    // to 12.
    const std::string_view last = month.substr(month.size() - 2);
    std::int64_t read = 0;
    const auto [end, ec] = std::from_chars(last.data(), last.data() + 2, read);
    if (ec == std::errc() && end == last.data() + 2) number = read;
  }
  number = std::clamp<std::int64_t>(number, 1, 12);
  if (auto word = decisions::format_date_pattern(
          locale.language, static_cast<int>(decisions::DatePattern::short_month),
          year_or_2000(month.substr(0, std::min<std::size_t>(4, month.size()))), number, 1))
    return *word;
  return std::string(decisions::english_short_month(static_cast<int>(number)));
}

std::string shelf_word(const std::string& period, const decisions::UiLocale& locale) {
  switch (decisions::period_kind(period).kind) {
    case PK::month:
      return month_word(period, locale);
    case PK::quarter:
      // Skips the year and its dash: "2025-Q1" becomes "Q1", as the year already heads the group.
      return period.size() > 5 ? period.substr(5) : std::string();
    default:
      return decisions::english_period_label(period);
  }
}

// Rolling periods come first under a null year, then the years newest first, with quarters before
// months inside a year. The report being shown is left out throughout, and items keep the order of
// in.reports. With nothing selected, nothing is left out.
json shelf_of(const HomeInputs& in) {
  const auto kind = [](const std::string& p) { return decisions::period_kind(p).kind; };
  json shelf = json::array();
  json rolling = json::array();
  for (const std::string& p : in.reports)
    if (kind(p) == PK::rolling && p != in.selected)
      rolling.push_back({{"slug", p}, {"word", decisions::money_period_label(p, in.locale)}});
  if (!rolling.empty())
    shelf.push_back({{"year", nullptr}, {"year_written", false}, {"items", std::move(rolling)}});

  std::vector<std::string> years;
  for (const std::string& p : in.reports)
    if (kind(p) != PK::rolling) years.push_back(p.substr(0, 4));
  // unique removes only neighbouring duplicates, so the sort has to come first; it also puts the
  // newest year on top.
  std::ranges::sort(years, std::greater<>());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  for (const std::string& year : years) {
    json items = json::array();
    for (const PK wanted : {PK::quarter, PK::month})
      for (const std::string& p : in.reports)
        if (kind(p) == wanted && p.starts_with(year) && p != year && p != in.selected)
          items.push_back({{"slug", p}, {"word", shelf_word(p, in.locale)}});
    // True when the year has a report of its own that is not the one shown. A year whose only
    // report is the shown one has neither this nor items, and gets no group.
    const bool written = std::ranges::find(in.reports, year) != in.reports.end() && in.selected != year;
    if (written || !items.empty())
      shelf.push_back({{"year", year}, {"year_written", written}, {"items", std::move(items)}});
  }
  return shelf;
}

json also_of(const HomeInputs& in) {
  json also = json::array();
  for (const std::string& p : in.joints) {
    if (p == in.selected_joint) continue;
    also.push_back({{"slug", "joint-" + p},
                    {"period", p},
                    {"word", money_word("together_period", in.locale,
                                        {{"period", decisions::money_period_label(p, in.locale)}})}});
  }
  return also;
}

std::int64_t day_of(std::string_view date) {
  // Only the first ten characters are read, so anything after the date is ignored. A date that
  // cannot be read counts as day 0.
  return decisions::ymd_day_number(date.substr(0, std::min<std::size_t>(10, date.size()))).value_or(0);
}

int last_day(std::string_view month) {
  const std::int64_t year = year_or_2000(month.substr(0, std::min<std::size_t>(4, month.size())));
  const std::string_view m = month.size() >= 7 ? month.substr(5, 2) : std::string_view();
  // The century rule matters here: 2000 gives 29 days, 1900 gives 28. A year that cannot be read
  // counts as 2000 and so as a leap year.
  if (m == "02") return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  if (m == "04" || m == "06" || m == "09" || m == "11") return 30;
  return 31;
}

// Notes where the sources fall short of the selected period. It first compares the earliest date
// of them all with the period's start, then each source with the stretch the sources cover
// together.
json coverage_of(const HomeInputs& in, const std::vector<decisions::SourceRow>& sources) {
  json notes = json::array();
  if (!in.selected || decisions::period_kind(*in.selected).kind == PK::other) return notes;
  const std::vector<std::string> months = decisions::months_of_period(*in.selected);
  if (months.empty()) return notes;
  const std::string start = months.front() + "-01";
  const std::string end = months.back() + "-" + std::to_string(last_day(months.back()));
  const auto label = [&](std::string_view date) {
    return decisions::short_date_label(date, in.locale.language);
  };

  // Dates are compared as text here and in the window below, which is the order of time only for
  // zero-padded, year-first dates.
  std::optional<std::string> earliest, latest;
  for (const decisions::SourceRow& s : sources) {
    if (!s.first_date.empty() && (!earliest || s.first_date < *earliest)) earliest = s.first_date;
    if (!s.last_date.empty() && (!latest || s.last_date > *latest)) latest = s.last_date;
  }
  // For a period from 2025-01-01, sources starting on 2025-01-16 are 15 days late and get the
  // note; a start on 2025-01-15 does not.
  if (earliest && day_of(*earliest) - day_of(start) >= kCoverageGapDays)
    notes.push_back(money_word("coverage_all_from", in.locale, {{"date", label(*earliest)}}));
  if (!earliest || !latest) return notes;
  // The window is the period cut to what the sources span together. Measuring each source against
  // it, and not against the period, keeps a late start they share from being repeated for every
  // source after the note above.
  const std::string window_start = std::max(*earliest, start), window_end = std::min(*latest, end);
  if (window_start > window_end) return notes;
  for (const decisions::SourceRow& s : sources) {
    if (s.first_date.empty() || s.last_date.empty()) continue;
    // With a window of 2025-01-01 to 2025-03-31, a source running from 2025-01-20 to 2025-03-10 is
    // 19 days late and ends 21 days early, so it gets the one note that names both dates.
    const bool from = day_of(s.first_date) - day_of(window_start) >= kCoverageGapDays;
    const bool to = day_of(window_end) - day_of(s.last_date) >= kCoverageGapDays;
    if (from && to)
      notes.push_back(
          money_word("coverage_between", in.locale,
                     {{"source", s.name}, {"from", label(s.first_date)}, {"to", label(s.last_date)}}));
    else if (from)
      notes.push_back(
          money_word("coverage_from", in.locale, {{"source", s.name}, {"date", label(s.first_date)}}));
    else if (to)
      notes.push_back(
          money_word("coverage_until", in.locale, {{"source", s.name}, {"date", label(s.last_date)}}));
  }
  return notes;
}

json read_of(const std::vector<decisions::SourceRow>& sources, const decisions::UiLocale& locale) {
  json read = json::array();
  for (const decisions::SourceRow& s : sources) {
    // A count with a space in it is already a phrase and is shown as it is, a bare count such as
    // "120" is put into words, and an empty one gives way to the source's status.
    std::string count = s.rows.find(' ') != std::string::npos ? s.rows
                        : !s.rows.empty() ? money_word("read_rows", locale, {{"rows", s.rows}})
                                          : s.status;
    read.push_back({{"source", s.name}, {"count", std::move(count)}, {"window", s.window_label}});
  }
  return read;
}

}  // namespace

json home_report(const HomeInputs& in) {
  const std::vector<decisions::SourceRow> sources = decisions::read_source_rows(in.round_text, in.locale);
  return {{"report", report_of(in)},
          {"shell", shelf_of(in)},
          {"also", also_of(in)},
          {"coverage", coverage_of(in, sources)},
          {"read", read_of(sources, in.locale)}};
}

}  // namespace tavrin::desktop::money
