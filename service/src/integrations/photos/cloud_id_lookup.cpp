/*
 * Answers a cloud identifier with none and a debug line. The identifier is taken by value, so the
 * coroutine frame owns its text however late it runs.
 */
#include "integrations/photos/cloud_id_lookup.h"

#include "base/log.h"
#include "integrations/photos/access_view.h"

namespace tavrin::integrations::photos {

namespace {
constexpr std::string_view kLog = "tavrin::integrations::photos";
}  // namespace

boost::asio::awaitable<std::optional<std::string>> resolve_photo_cloud_id(std::string cloud_id) {
  TV_DEBUG(kLog, "cloud id {} not resolvable: no Photos library on {}", cloud_id, kPlatformWord);
  co_return std::nullopt;
}

}  // namespace tavrin::integrations::photos
