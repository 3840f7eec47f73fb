/*
 * Backs small helper commands that answer with a single line of JSON. The two that take input read
 * the whole stream first and check it before writing anything, so a failure leaves the output
 * empty. Streams are passed in, which lets a caller use string streams in place of the standard
 * ones.
 */
#include "cli/photo_commands.h"

#include <fmt/core.h>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/json_read.h"
#include "integrations/photos/access_view.h"
#include "text/utf8.h"
#include "utils/geocode_records.h"
#include "utils/offline_geocoder.h"

namespace tavrin::cli {
namespace {

Result<std::string> read_all_text(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("Failed to read standard input");
  // Checked here so that bad bytes get their own message and never reach the JSON reader.
  if (!text::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<> print_line(std::ostream& out, const std::string& line) {
  // The flush comes before the check, so a write that fails only when the buffer is emptied is
  // still reported.
  out << line << '\n' << std::flush;
  if (!out) return fail("Failed to write to standard output");
  return {};
}

}  // namespace

Result<> run_geocode_batch(const GeocodeBatch&, std::istream& in, std::ostream& out) {
  auto text = read_all_text(in);
  if (!text) return fail(text.error());
  auto coords = utils::coords_from_json(*text);
  if (!coords) return fail(coords.error().flattened("could not read coordinates from stdin as JSON"));
  // The offline geocoder needs no pause between lookups, so the pacing is not used.
  std::vector<utils::GeocodeResult> results;
  results.reserve(coords->size());
  // One result per coordinate in input order, so the reader can match them by position.
  for (const auto& c : *coords) results.push_back(utils::offline_reverse_geocode(c.latitude, c.longitude));
  return print_line(out, utils::geocode_results_to_json(results));
}

Result<> run_fetch_cloud_ids(std::istream& in, std::ostream& out) {
  auto text = read_all_text(in);
  if (!text) return fail(text.error());
  // The ids are parsed only to reject malformed input. `["a","b"]` and `[]` both get the answer
  // `{}`, while an object or an array of numbers is an error.
  if (auto ids = codec::from_json_text<std::vector<std::string>>(*text); !ids)
    return fail(ids.error().kind(), fmt::format("Invalid JSON input: {}. Expected a JSON array of strings.",
                                                ids.error().to_string()));
  return print_line(out, "{}");
}

Result<> run_photos_probe(const PhotosProbe& cmd, std::ostream& out) {
  // The answer is the unavailable view in every case, and the command's flag is its only input.
  return print_line(out, integrations::photos::photo_access_view_to_json(
                             integrations::photos::photos_probe_unavailable(cmd.with_data)));
}

}  // namespace tavrin::cli
