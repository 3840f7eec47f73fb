// The made-up demo household's dataset as the service fetches it: its version and where it is
// published. The household's identities are shared with the application (decisions).
#pragma once

#include <string_view>

#include "decisions/demo_household/demo_identity.h"

namespace tavrin::services::demo {

using decisions::demo::kDemoHouseholdName;
using decisions::demo::kDemoHouseholdSlug;
using decisions::demo::kDemoPersonId;
using decisions::demo::kDemoPersonName;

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
