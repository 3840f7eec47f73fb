/*
 * Reads a party's file into a `PartyRecord` and supplies key readers that
 * `parse_opportunity_record` uses too, so sectors, amounts and next steps follow the same rules in
 * both kinds of record. The key readers append a problem and return a fallback or nothing, so one
 * bad key does not lose the rest of the file. The business case line parser returns a failure
 * instead, which `parse_party_record` turns into a problem with a line number.
 */
#include "decisions/other_editions/naf_records/party_record.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_number.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 3> kIdentities{"anonymous", "ours", "self"};
constexpr std::array<std::string_view, 4> kValues{"free", "paying", "commercial", "unknown"};
// Compared as whole words, so a log of nothing but `asked_demo` lines still counts as never
// contacted.
constexpr std::array<std::string_view, 6> kContactEvents{"met",    "wrote",  "asked",
                                                         "called", "posted", "replied"};
constexpr std::string_view kAssumption = "(assumption)";
constexpr std::string_view kCitedMarker = " \u2014 source:";

// A key read against a few spellings of each answer. Recognised without a `next_step` it is
// still returned, with a problem asking which step it is about.
std::optional<std::string> read_next_step_word(const RecordKeys& file, std::string_view key,
                                               std::optional<std::string_view> (*answer)(std::string_view),
                                               std::string_view expected, Problems& problems) {
  const auto value = file.value(key);
  if (!value) return std::nullopt;
  // Answers are matched in lower case, so `Yes` reads as `yes`; the problem text shows the lowered
  // word as well.
  const std::string word = text::ascii_lower(text::trim(*value));
  const auto read = answer(word);
  if (!read) {
    problems.push_back(
        make_problem(file.path(), std::nullopt, fmt::format("`{}: {}` is {}", key, word, expected)));
    return std::nullopt;
  }
  // Tested after the word itself, so an unreadable word gives one problem and not two.
  if (!file.value("next_step"))
    problems.push_back(make_problem(file.path(), std::nullopt,
                                    fmt::format("`{}` with no `next_step`: which step is it about?", key)));
  return std::string(*read);
}

}  // namespace

void report_ring_key(const RecordKeys& file, Problems& problems) {
  if (file.value("ring"))
    problems.push_back(
        make_problem(file.path(), std::nullopt, "`ring:` is ignored: the ring is computed from the log"));
}

std::string read_sector(const RecordKeys& file, const MapScheme& scheme, Problems& problems) {
  const auto value = file.value("sector");
  if (!value) {
    problems.push_back(make_problem(file.path(), std::nullopt, "no `sector`"));
    return "unknown";
  }
  // A former name is replaced as well as reported: `sector: brand` in the growth scheme gives
  // `audience`, so later code sees the current name. Any name that matches nothing leaves the
  // switch and is reported below with the list of sectors.
  const SectorMatch match = resolve_sector(scheme, *value);
  switch (match.kind) {
    case SectorMatch::Kind::Exact:
      return std::string(match.sector);
    case SectorMatch::Kind::Former:
      problems.push_back(make_problem(file.path(), std::nullopt,
                                      fmt::format("`sector: {}` is now `{}`", *value, match.sector)));
      return std::string(match.sector);
    case SectorMatch::Kind::Unknown:
      break;
  }
  problems.push_back(
      make_problem(file.path(), std::nullopt,
                   fmt::format("`sector: {}` is not one of {}", *value, fmt::join(scheme.sectors, ", "))));
  return "unknown";
}

Amounts read_amounts(const RecordKeys& file, Problems& problems) {
  Amounts out;
  out.value = read_enum_field(file, "value", kValues, "unknown", problems);
  if (const auto amount = file.value("amount")) {
    // Grouping characters are removed before parsing, so `1_000` reads as 1000.
    out.amount = parse_decimal_number(remove_chars(*amount, U'_', U' ', U' '));
    if (!out.amount)
      problems.push_back(
          make_problem(file.path(), std::nullopt, fmt::format("`amount: {}` is not a number", *amount)));
  }
  // An unreadable amount counts as absent here, so `value: paying` with `amount: lots` gives two
  // problems: not a number, and no amount.
  if ((out.value == "paying" || out.value == "commercial") && !out.amount)
    problems.push_back(
        make_problem(file.path(), std::nullopt, fmt::format("`value: {}` with no `amount`", out.value)));
  out.plan = file.value("plan");
  out.currency = file.value("currency");
  out.per = file.value("per");
  return out;
}

std::optional<std::string> read_next_step_talk(const RecordKeys& file, Problems& problems) {
  return read_next_step_word(
      file, "next_step_talk",
      [](std::string_view w) -> std::optional<std::string_view> {
        if (w == "yes" || w == "true") return "yes";
        if (w == "no" || w == "false") return "no";
        return std::nullopt;
      },
      "`yes` or `no`", problems);
}

std::optional<std::string> read_next_step_by(const RecordKeys& file, Problems& problems) {
  return read_next_step_word(
      file, "next_step_by",
      [](std::string_view w) -> std::optional<std::string_view> {
        if (w == "person" || w == "you") return "person";
        if (w == "agent") return "agent";
        if (w == "them") return "them";
        return std::nullopt;
      },
      "`person`, `agent` or `them`", problems);
}

// Splits a line into claim, citation and assumption mark, and refuses a claim that has neither of
// the last two. `- Churn is low (assumption)` gives the text `Churn is low` with `assumption` set.
Result<BusinessCaseLine> parse_business_case_line(std::string_view line) {
  std::string_view rest = text::trim(line);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '*')) rest.remove_prefix(1);
  // The loop above stops at the space after the bullet, so in `- **Fast** payback` the bold marks
  // stay in the text.
  rest = text::trim(rest);
  BusinessCaseLine out;
  std::string_view claim = rest;
  // The first marker splits the line and everything after it goes to the citation parser. A
  // citation that cannot be parsed refuses the whole line, even when the claim is marked as an
  // assumption.
  if (const std::size_t marker = rest.find(kCitedMarker); marker != std::string_view::npos) {
    claim = text::trim(rest.substr(0, marker));
    auto source = parse_citation(rest.substr(marker + kCitedMarker.size()));
    if (!source) return fail(std::move(source.error()));
    out.source = std::move(*source);
  }
  // Must be read before the loop strips the mark, or it would be false for every line. The claim
  // has been trimmed on both paths, because `ends_with` misses a mark with a space after it.
  out.assumption = claim.ends_with(kAssumption);
  while (claim.ends_with(kAssumption)) claim.remove_suffix(kAssumption.size());
  out.text = std::string(text::trim(claim));
  // Catches a line that was just a bullet, or a mark or citation with no claim.
  if (out.text.empty()) return fail(ErrorKind::malformed, "an empty business case line");
  if (!out.source && !out.assumption)
    return fail(
        ErrorKind::malformed,
        fmt::format("business case: `{}` is neither cited (\u2014 source: \u2026) nor marked (assumption)",
                    out.text));
  return out;
}

// True for an empty log too, since `none_of` over no lines holds.
bool party_never_contacted(const PartyRecord& party) {
  return std::none_of(party.log.begin(), party.log.end(), [](const LogLine& line) {
    return std::find(kContactEvents.begin(), kContactEvents.end(), line.event) != kContactEvents.end();
  });
}

PartyRecord parse_party_record(const RecordText& record, const MapScheme& scheme, Problems& problems) {
  const RecordKeys file(record);
  PartyRecord out;
  check_record_kind(file, "party", problems);
  report_ring_key(file, problems);
  out.slug = record_slug(file.path());
  out.file = file.path();
  if (auto who = file.value("who")) {
    out.who = std::move(*who);
  } else {
    problems.push_back(make_problem(file.path(), std::nullopt, "no `who`: which who/ file is this?"));
    // The slug takes its place, so a file without the key still has a `who` to look up.
    out.who = out.slug;
  }
  out.kind = read_enum_field(file, "kind", scheme.party_kinds, std::nullopt, problems);
  out.sector = read_sector(file, scheme, problems);
  out.identity = read_enum_field(file, "identity", kIdentities, std::nullopt, problems);
  out.owner = file.value("owner");
  out.amounts = read_amounts(file, problems);
  out.next_step = file.value("next_step");
  out.next_step_talk = read_next_step_talk(file, problems);
  out.next_step_by = read_next_step_by(file, problems);
  out.due = read_date_field(file, "due", problems);
  out.not_now = read_date_field(file, "not_now", problems);
  out.log = parse_log_section(
      record, [&](std::string_view word) { return is_party_event(scheme, word); }, problems);
  for (const auto& [line, trimmed] : section_list_lines(file.text(), "Business case", true)) {
    // A refused line is reported and skipped, and the lines after it are still read.
    auto claim = parse_business_case_line(trimmed);
    if (!claim) {
      problems.push_back(make_problem(file.path(), line, claim.error().to_string()));
      continue;
    }
    // The line parser sees the text alone, so the position in the file is filled in here.
    claim->line = line;
    out.business_case.push_back(std::move(*claim));
  }
  return out;
}

}  // namespace tavrin::decisions
