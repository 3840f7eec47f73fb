// What the geocoding worker writes into one asset note: `locality`, `country` and the name of
// the user's known place that contains the photo (`location_name`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/places.h"
#include "workers/asset_note_rewrite.h"

namespace tavrin::workers {

// Of the places whose radius reaches (latitude, longitude), the nearest by great-circle
// distance on a sphere of 6,371 km; the earliest of equally near ones. None when no place does.
const services::PlaceEntry* containing_known_place(const std::vector<services::PlaceEntry>& places,
                                                   double latitude, double longitude);

struct GeocodedNames {
  std::string locality;  // empty: left as the note has it
  std::string country;   // empty: left as the note has it
  std::optional<std::string> location_name;
};

// Blocking: sets the names through rewrite_asset_note (its outcomes and errors).
Result<NoteUpdate> write_geocoded_names(const std::filesystem::path& note, const GeocodedNames& names);

}  // namespace tavrin::workers
