// Who the made-up demo household is, as the published dataset names it: the service seeds a demo
// vault with these identities and the application tells a demo vault by them. They must match
// the names used inside the dataset (its manifests are named after the person, its question
// cards lie in the person's Registry folder).
#pragma once

#include <string_view>

namespace tavrin::decisions::demo {

// The demo person: names the photo and audio manifests and the Registry folder of the fixtures.
inline constexpr std::string_view kDemoPersonId = "robin-hale";
inline constexpr std::string_view kDemoPersonName = "Robin Hale";
// The household: names the cache folder and the identity the demo vault is seeded for.
inline constexpr std::string_view kDemoHouseholdSlug = "hale-household";
inline constexpr std::string_view kDemoHouseholdName = "The Hale household";

}  // namespace tavrin::decisions::demo
