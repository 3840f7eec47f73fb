/*
 * Finds the known place around a photo and merges place names into the photo's note. The note is
 * read, changed and rendered as a whole, so every step from the existence test to the write stays
 * under one lock.
 */
#include "workers/geocoding_processor/geocoding_note.h"

#include <cmath>
#include <system_error>

#include "utils/atomic_write.h"
#include "utils/file_io.h"
#include "utils/frontmatter.h"
#include "utils/note_write_lock.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::workers {
namespace fs = std::filesystem;

namespace {

constexpr double kEarthRadiusM = 6'371'000.0;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

double distance_m(double lat1, double lon1, double lat2, double lon2) {
  // The haversine form keeps its precision for points close together. One degree of latitude comes
  // out at about 111,195 m.
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double sp = std::sin((p2 - p1) / 2), sl = std::sin((lon2 - lon1) * kDegToRad / 2);
  const double a = sp * sp + std::cos(p1) * std::cos(p2) * sl * sl;
  return 2 * std::asin(std::sqrt(a)) * kEarthRadiusM;
}

}  // namespace

// The result points into `places` and is valid only while that vector is unchanged.
const services::PlaceEntry* containing_known_place(const std::vector<services::PlaceEntry>& places,
                                                   double latitude, double longitude) {
  const services::PlaceEntry* best = nullptr;
  double best_m = 0;
  for (const auto& place : places) {
    double m = distance_m(latitude, longitude, place.latitude, place.longitude);
    // Written as a negated comparison so that a NaN distance or radius skips the place; `m >
    // radius` would let it through.
    if (!(place.radius_meters >= m)) continue;
    if (!best || m < best_m) {
      best = &place;
      best_m = m;
    }
  }
  return best;
}

std::string_view note_body_after_frontmatter(std::string_view text) {
  if (!text.starts_with("---")) return text;
  auto close = text.find("---", 3);
  if (close == std::string_view::npos) return text;
  std::string_view body = text.substr(close + 3);
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  return body;
}

Result<NoteUpdate> write_geocoded_names(const fs::path& note, const GeocodedNames& names) {
  utils::NoteWriteLock lock(note);
  std::error_code ec;
  // Looks at the path itself without following a link, so a dangling link is not reported as
  // missing.
  if (!fs::exists(fs::symlink_status(note, ec))) return NoteUpdate::missing;
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return fail(text.error());
  auto record = utils::parse_asset_note(*text);
  if (!record) return fail(record.error());
  // A transcription holds the note: its writer would put back what it read before us.
  if (record->lock && !asset_lock_is_stale(*record)) return NoteUpdate::in_use;
  if (!names.locality.empty()) record->locality = names.locality;
  if (!names.country.empty()) record->country = names.country;
  // Unlike the two names above, an empty string that is present does replace the note's value.
  if (names.location_name) record->location_name = names.location_name;
  auto rendered = utils::render_asset_note(*record, note_body_after_frontmatter(*text));
  if (!rendered) return fail(rendered.error());
  // True here means that the text was already the same.
  auto unchanged = utils::write_if_changed_blocking(note, *rendered);
  if (!unchanged) return fail(unchanged.error());
  return *unchanged ? NoteUpdate::unchanged : NoteUpdate::written;
}

}  // namespace tavrin::workers
