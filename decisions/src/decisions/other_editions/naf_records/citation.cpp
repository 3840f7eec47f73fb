/*
 * Turns one source text into a `Citation`, or into a sentence naming its first fault. The checks
 * run in a fixed order: missing colon, unknown scheme, unreadable read date, empty reference, and
 * last the read date that a changing page must have. Views into the caller's text carry the work,
 * and strings are copied out only for the result.
 */
#include "decisions/other_editions/naf_records/citation.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/naf_date.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 13> kSourceSchemes{
    "mail",   "thread", "calendar", "transcript", "url", "analytics", "crm",
    "stripe", "store",  "file",     "said",       "db",  "photo"};

}  // namespace

std::span<const std::string_view> source_schemes() {
  return kSourceSchemes;
}

Result<Citation> parse_citation(std::string_view text) {
  const std::string_view whole = text::trim(text);
  // The first colon splits, so `db: row: 7` keeps `row: 7` as its reference.
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos)
    return fail(ErrorKind::malformed, fmt::format("source `{}` has no scheme (mail:, url:, …)", whole));
  Citation out;
  out.scheme = text::to_lower(text::trim(whole.substr(0, colon)));
  if (std::find(kSourceSchemes.begin(), kSourceSchemes.end(), out.scheme) == kSourceSchemes.end())
    return fail(ErrorKind::malformed, fmt::format("source scheme `{}` is not one of {}", out.scheme,
                                                  fmt::join(kSourceSchemes, ", ")));
  const std::string_view rest = text::trim(whole.substr(colon + 1));
  std::string_view reference = rest;
  constexpr std::string_view kRead = "(read ";
  // The last `(read ` counts, and only when the text ends in `)`; otherwise it stays part of the
  // reference.
  const std::size_t read_at = rest.rfind(kRead);
  if (read_at != std::string_view::npos && rest.ends_with(')')) {
    const std::size_t from = read_at + kRead.size();
    // The extra 1 drops the closing `)`. `(read )` leaves an empty date, which is refused below.
    const std::string_view date = text::trim(rest.substr(from, rest.size() - 1 - from));
    if (!naf_parse_date(date))
      return fail(ErrorKind::malformed, fmt::format("read date `{}` is not YYYY-MM-DD", date));
    out.read = std::string(date);
    reference = text::trim(rest.substr(0, read_at));
  }
  if (reference.empty())
    return fail(ErrorKind::malformed,
                fmt::format("source `{}` names nothing after `{}:`", whole, out.scheme));
  if ((out.scheme == "url" || out.scheme == "analytics") && !out.read)
    return fail(ErrorKind::malformed,
                fmt::format("a `{}:` source needs `(read YYYY-MM-DD)`: a page changes", out.scheme));
  out.reference = std::string(reference);
  return out;
}

}  // namespace tavrin::decisions
