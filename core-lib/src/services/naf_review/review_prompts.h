// The two prompts of the review turn, with their "{{placeholder}}" pieces still in: one for a
// message to a party, one for a listing, post or campaign for an asset.
#pragma once

#include <string_view>

namespace tavrin::services {

// Placeholders {{record}}, {{party_file}}, {{map_dir}}, {{today}}, {{moves}}.
extern const std::string_view kMessageReviewPrompt;
// Placeholders {{record}}, {{channel}}, {{asset_file}}, {{map_dir}}, {{today}}.
extern const std::string_view kListingReviewPrompt;

}  // namespace tavrin::services
