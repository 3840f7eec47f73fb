// Era candidates: stretches of consecutive years that belong together because most of their
// photos, videos and voice memos were taken in one place (or, for years without such a place,
// at most four years at a time). Computed afresh from the registry index on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/dominant_tally.h"

namespace tavrin::services {

struct RegistryIndex;

struct EraCandidate {
  std::string slug;
  std::string name;
  std::string date_start;  // first year, "-01"
  std::string date_end;    // last year, "-12"
  std::uint64_t photo_count = 0;
  std::vector<std::string> top_places;
  std::vector<std::string> top_people;
};

template <class V>
void describe(V& v, EraCandidate& r) {
  using codec::field;
  v.record("EraCandidate");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("date_start", r.date_start));
  v(field("date_end", r.date_end));
  v(field("photo_count", r.photo_count));
  v(field("top_places", r.top_places));
  v(field("top_people", r.top_people));
}

// One calendar year's counts.
struct YearTally {
  std::optional<std::string> top_place;
  Tally place_counts;   // trimmed place -> items
  Tally people_counts;  // trimmed name -> photos and videos naming the person
  std::uint64_t item_count = 0;
  std::int32_t year = 0;
};

// Candidates over the index's dated photos, videos and voice memos (only `identity_id`'s when
// given), newest era first. Holds the connection lock for both queries.
Result<std::vector<EraCandidate>> era_candidates(const RegistryIndex& index,
                                                 const std::optional<std::string>& identity_id);

// The candidate of a non-empty run of years in ascending order.
EraCandidate era_candidate_from_years(const std::vector<YearTally>& run);

// The three names with the highest counts; equal counts in ascending byte order of the name.
std::vector<std::string> top_three_names(const Tally& counts);

}  // namespace tavrin::services
