/*
 * Converts geocode requests and answers to and from JSON through the codec, driven by the records'
 * describe functions, and sorts an answer's error text into an ErrorKind.
 */
#include "utils/geocode_records.h"

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "text/case.h"

namespace tavrin::utils {

std::string coords_to_json(const std::vector<Coord>& coords) {
  return codec::to_json_text(coords);
}

std::string geocode_results_to_json(const std::vector<GeocodeResult>& results) {
  return codec::to_json_text(results);
}

Result<std::vector<Coord>> coords_from_json(std::string_view text) {
  return codec::from_json_text<std::vector<Coord>>(text);
}

ErrorKind geocode_answer_error_kind(std::string_view error) {
  const std::string lower = text::ascii_lower(error);
  const auto is_letter = [](char c) { return c >= 'a' && c <= 'z'; };
  // Tested before "no result", so a text that says both counts as rate_limited.
  if (lower.find("throttl") != std::string::npos) return ErrorKind::rate_limited;
  // Tries each "rate" in turn: in "generate rate" the one at 4 follows a letter, the one at 9
  // follows a space and matches.
  for (std::size_t at = lower.find("rate"); at != std::string::npos; at = lower.find("rate", at + 1))
    if (at == 0 || !is_letter(lower[at - 1])) return ErrorKind::rate_limited;
  if (lower.find("no result") != std::string::npos) return ErrorKind::not_found;
  return ErrorKind::unavailable;
}

Result<std::vector<GeocodeResult>> geocode_results_from_json(std::string_view text) {
  return codec::from_json_text<std::vector<GeocodeResult>>(text);
}

}  // namespace tavrin::utils
