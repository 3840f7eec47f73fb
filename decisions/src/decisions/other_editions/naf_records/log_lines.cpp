/*
 * Turns the text of a record's log section into LogLine values, one list item at a time.
 * parse_log_section hands each list line to parse_log_line, then checks the event word and splits
 * off the via piece. A line refused at either step becomes one problem and the loop goes on to the
 * next.
 */
#include "decisions/other_editions/naf_records/log_lines.h"

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {}  // namespace

Result<LogLineParts> parse_log_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (!is_list_item(trimmed)) return fail(ErrorKind::malformed, "not a list item");
  // substr throws when the start lies past the end, so the list item test has to come first.
  const std::string_view rest = trimmed.substr(2);
  constexpr std::string_view kDash = "\u2014 source:";
  constexpr std::string_view kAscii = "-- source:";
  std::size_t marker = rest.find(kDash);
  std::size_t marker_size = kDash.size();
  // The ASCII marker is looked for only when the dash form is absent; in both cases the first
  // occurrence ends the text.
  if (marker == std::string_view::npos) {
    marker = rest.find(kAscii);
    marker_size = kAscii.size();
  }
  if (marker == std::string_view::npos)
    return fail(ErrorKind::malformed, "no `\u2014 source:`: every fact cites its source");
  auto source = parse_citation(rest.substr(marker + marker_size));
  if (!source) return fail(std::move(source.error()));
  // Date, event and the rest (further "·" kept); missing pieces are empty.
  std::vector<std::string_view> pieces = split_text(text::trim(rest.substr(0, marker)), kMiddleDot, 3);
  // A short line gives fewer than three pieces: "2025-01-05 · met" gives two, and the resize adds
  // an empty rest.
  pieces.resize(3);
  for (auto& piece : pieces) piece = text::trim(piece);
  if (!naf_parse_date(pieces[0]))
    return fail(ErrorKind::malformed, fmt::format("`{}` is not a YYYY-MM-DD date", pieces[0]));
  if (pieces[1].empty()) return fail(ErrorKind::malformed, "no event word");
  return LogLineParts{std::string(pieces[0]), std::string(pieces[1]), std::string(pieces[2]),
                      std::move(*source)};
}

std::vector<LogLine> parse_log_section(const RecordText& file,
                                       const std::function<bool(std::string_view)>& is_known_event,
                                       Problems& problems) {
  std::vector<LogLine> out;
  for (const auto& [line, trimmed] : section_list_lines(file.text, "Log", true)) {
    auto parts = parse_log_line(trimmed);
    if (!parts) {
      problems.push_back(make_problem(file.path, line, parts.error().to_string()));
      continue;
    }
    // The word is tested as written, so letter case matters if the callback compares it so.
    if (!is_known_event(parts->event)) {
      problems.push_back(
          make_problem(file.path, line, fmt::format("unknown event `{}`: it moves nothing", parts->event)));
      continue;
    }
    auto [what, via] = split_via(parts->rest);
    out.push_back({std::move(parts->date), std::move(parts->event), std::move(what), std::move(parts->source),
                   std::move(via), file.path, line});
  }
  return out;
}

}  // namespace tavrin::decisions
