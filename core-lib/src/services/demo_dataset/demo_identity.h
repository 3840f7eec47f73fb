// The made-up demo household as the published dataset names it, and where that dataset is
// published. The identifiers must match the names used inside the dataset (its manifests are
// named after the person, its question cards lie in the person's Registry folder).
#pragma once

#include <string_view>

namespace tavrin::services::demo {

// The demo person: names the photo and audio manifests and the Registry folder of the fixtures.
inline constexpr std::string_view kDemoPersonId = "robin-hale";
inline constexpr std::string_view kDemoPersonName = "Robin Hale";
// The household: names the cache folder and the identity the demo vault is seeded for.
inline constexpr std::string_view kDemoHouseholdSlug = "hale-household";
inline constexpr std::string_view kDemoHouseholdName = "The Hale household";

// The dataset's version as the cache records it in ".dataset-version".
inline constexpr std::string_view kDatasetVersion = "1";

// Where the dataset is published: the source-code host's raw-file and large-file media
// endpoints, the repository's owner and name. The ref is always "main".
struct DatasetHost {
  std::string_view raw_base;
  std::string_view media_base;
  std::string_view owner;
  std::string_view repository;
};

inline constexpr DatasetHost kPublishedDatasetHost{
    .raw_base = "https://raw.githubusercontent.com",
    .media_base = "https://media.githubusercontent.com",
    .owner = "quobel",
    .repository = "demo-household",
};

}  // namespace tavrin::services::demo
