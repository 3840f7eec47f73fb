/*
 * Finds the known place a photo lies in and puts the geocoded names into its note. The two steps
 * are independent; the caller carries the place's name from the first to the second in
 * GeocodedNames.
 */
#include "workers/geocoding_processor/geocoding_note.h"

#include <cmath>

namespace tavrin::workers {

namespace {

constexpr double kEarthRadiusM = 6'371'000.0;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

double distance_m(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double sp = std::sin((p2 - p1) / 2), sl = std::sin((lon2 - lon1) * kDegToRad / 2);
  // The haversine formula, which stays accurate for the short distances that matter here.
  const double a = sp * sp + std::cos(p1) * std::cos(p2) * sl * sl;
  return 2 * std::asin(std::sqrt(a)) * kEarthRadiusM;
}

}  // namespace

const services::PlaceEntry* containing_known_place(const std::vector<services::PlaceEntry>& places,
                                                   double latitude, double longitude) {
  const services::PlaceEntry* best = nullptr;
  double best_m = 0;
  for (const auto& place : places) {
    double m = distance_m(latitude, longitude, place.latitude, place.longitude);
    // A distance equal to the radius is inside. Written as a negation so that a NaN radius or
    // distance also rules the place out.
    if (!(place.radius_meters >= m)) continue;
    if (!best || m < best_m) {
      best = &place;
      best_m = m;
    }
  }
  // Points into the caller's vector, so it is good only while that vector is alive and unchanged.
  return best;
}

Result<NoteUpdate> write_geocoded_names(const std::filesystem::path& note, const GeocodedNames& names) {
  return rewrite_asset_note(note, [&](models::AssetFrontmatter& record) {
    if (!names.locality.empty()) record.locality = names.locality;
    if (!names.country.empty()) record.country = names.country;
    // Without a containing place, a location_name already in the note stays.
    if (names.location_name) record.location_name = names.location_name;
  });
}

}  // namespace tavrin::workers
