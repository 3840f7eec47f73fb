/*
 * Reads a record about a person or organisation from its frontmatter keys and the list under its
 * "Connections" heading. Faults do not stop the reading: each is added to the problem list and the
 * record comes back with what could be read. A connection line is parsed on its own, without
 * knowing its file, and the record reader then adds the file and line number or turns the error
 * into a problem.
 */
#include "decisions/other_editions/naf_records/who_record.h"

#include <array>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kSourceMarker = "\u2014 source:";
constexpr std::array<std::string_view, 2> kWhoTypes{"person", "organisation"};

}  // namespace

// Takes the source off the end first, then splits the rest at the dots into member, network,
// degree and an optional date. The first rule broken decides the error, and nothing partial is
// returned.
Result<Connection> parse_connection_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (!is_list_item(trimmed)) return fail(ErrorKind::malformed, "not a list item");
  // Both list markers, "- " and "* ", are two bytes long.
  const std::string_view rest = trimmed.substr(2);
  const std::size_t marker = rest.find(kSourceMarker);
  if (marker == std::string_view::npos)
    return fail(ErrorKind::malformed, "no `\u2014 source:`: a connection cites where it was seen");
  auto source = parse_citation(rest.substr(marker + kSourceMarker.size()));
  if (!source) return fail(std::move(source.error()));

  // No limit on the pieces here: any beyond the third must pass the date check below.
  std::vector<std::string_view> pieces = split_text(rest.substr(0, marker), kMiddleDot);
  for (auto& piece : pieces) piece = text::trim(piece);
  if (pieces.size() < 3)
    return fail(ErrorKind::malformed,
                "a connection is `<team member> \u00B7 <network> \u00B7 <1st|2nd via who>`");

  Connection out;
  out.member = std::string(pieces[0]);
  out.network = std::string(pieces[1]);
  std::string_view degree = pieces[2];
  // "2nd via ana" gives the slug "ana" and leaves "2nd" as the degree. The piece is already
  // trimmed, so "2nd via" with nothing after it does not match and is refused as an unknown
  // degree.
  if (const std::size_t via = degree.find(" via "); via != std::string_view::npos) {
    out.via = std::string(text::trim(degree.substr(via + 5)));
    degree = text::trim(degree.substr(0, via));
  }
  if (degree == "1st") {
    out.degree = Degree::first;
  } else if (degree == "2nd") {
    out.degree = Degree::second;
  } else {
    return fail(ErrorKind::malformed,
                fmt::format("degree `{}` is not `1st` or `2nd` (an unknown path is not written)", degree));
  }
  // The degree and the slug must agree: a first-degree connection has no slug, a second-degree one
  // must have it. Code that receives a connection from here can rely on this.
  if (out.degree == Degree::first && out.via)
    return fail(ErrorKind::malformed, "a `1st` goes through nobody: drop the `via`");
  if (out.degree == Degree::second && !out.via)
    return fail(ErrorKind::malformed, "a `2nd` names who it goes through: `2nd via <who slug>`");
  for (std::size_t i = 3; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::string_view date =
        piece.starts_with("since ") ? text::trim(piece.substr(6)) : std::string_view();
    // Any other extra piece refuses the whole line, so a stray remark between dots is not silently
    // lost.
    if (!piece.starts_with("since ") || !naf_parse_date(date))
      return fail(ErrorKind::malformed, fmt::format("`{}` is not `since YYYY-MM-DD`", piece));
    out.since = std::string(date);
  }
  out.source = std::move(*source);
  return out;
}

WhoRecord parse_who_record(const RecordText& file, Problems& problems) {
  const RecordKeys keys(file);
  WhoRecord out;
  check_record_kind(keys, "who", problems);
  out.type = read_enum_field(keys, "type", kWhoTypes, std::nullopt, problems);
  // The slug is taken from the path and is set before the name, which falls back to it.
  out.slug = record_slug(file.path);
  out.file = file.path;
  if (auto name = keys.value("name")) {
    out.name = std::move(*name);
  } else {
    // A missing name is reported, yet the record still gets a usable one from its slug.
    problems.push_back(make_problem(file.path, std::nullopt, "no `name`"));
    out.name = out.slug;
  }
  out.organisation = keys.value("organisation");
  out.do_not_contact = read_date_field(keys, "do_not_contact", problems);
  out.domain = keys.value("domain");
  out.market = keys.value("market");
  out.registry_id = keys.value("registry_id");

  // Each item comes with its line number, which serves both the problem for a refused line and the
  // connection of an accepted one.
  for (const auto& [line, trimmed] : section_list_lines(file.text, "Connections", true)) {
    auto connection = parse_connection_line(trimmed);
    if (!connection) {
      problems.push_back(make_problem(file.path, line, connection.error().to_string()));
      continue;
    }
    connection->file = file.path;
    connection->line = line;
    out.connections.push_back(std::move(*connection));
  }
  return out;
}

}  // namespace tavrin::decisions
