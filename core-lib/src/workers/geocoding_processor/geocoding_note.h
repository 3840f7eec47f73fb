// What the geocoding worker writes into one asset note: `locality`, `country` and the name of
// the user's known place that contains the photo (`location_name`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/places.h"

namespace tavrin::workers {

// Of the places whose radius reaches (latitude, longitude), the nearest by great-circle
// distance on a sphere of 6,371 km; the earliest of equally near ones. None when no place does.
const services::PlaceEntry* containing_known_place(const std::vector<services::PlaceEntry>& places,
                                                   double latitude, double longitude);

// The note text after its frontmatter: when the text begins with "---", what follows the next
// "---" (searched from the fourth character on) without its leading line feeds; otherwise, or
// without a second "---", the whole text.
std::string_view note_body_after_frontmatter(std::string_view text);

struct GeocodedNames {
  std::string locality;  // empty: left as the note has it
  std::string country;   // empty: left as the note has it
  std::optional<std::string> location_name;
};

enum class NoteUpdate { written, unchanged, missing, in_use };

// Blocking. Under the note's write lock: reads and parses the note, sets the names, renders it
// and writes it atomically when the text changed. A note that is gone is `missing`; one whose
// `lock` belongs to a live transcription is `in_use` and left alone. Errors are the read, parse,
// render or write failures.
Result<NoteUpdate> write_geocoded_names(const std::filesystem::path& note, const GeocodedNames& names);

}  // namespace tavrin::workers
