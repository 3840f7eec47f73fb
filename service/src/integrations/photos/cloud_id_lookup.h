// Finding a photo of the system photo library by its cloud identifier. This platform has no
// such library, so the lookup never finds one.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace tavrin::integrations::photos {

// The local identifier of the photo with this cloud identifier; always none here (logged at
// debug level). Never fails.
boost::asio::awaitable<std::optional<std::string>> resolve_photo_cloud_id(std::string cloud_id);

}  // namespace tavrin::integrations::photos
