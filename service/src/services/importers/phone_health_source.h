// The phone health source: the breadcrumb source under which the phone's uploaded health days
// are written. It is never stored in the configuration; it counts as present when its data
// file exists.
#pragma once

#include <string>
#include <string_view>

#include "models/breadcrumb_source.h"

namespace tavrin::services::importers {

inline constexpr std::string_view kPhoneHealthSourceId = "apple-health-iphone";

// id "apple-health-iphone", label "Apple Health (iPhone)", enabled, an AppleHealthExport with an
// empty path, no last import.
models::BreadcrumbSource phone_health_source(const std::string& identity_id);

}  // namespace tavrin::services::importers
