/*
 * Builds a timeline service around a registry index that is either handed in or opened here for
 * the scan root. A failed opening is only logged, and the service is returned with a null index.
 */
#include "services/timeline_service/timeline_service.h"

#include "base/log.h"
#include "services/registry_index/store/registry_open.h"

namespace tavrin::services {

TimelineService timeline_service_new(std::filesystem::path scan_root, std::filesystem::path notes_dir,
                                     std::shared_ptr<RegistryIndex> shared) {
  constexpr std::string_view kLog = "tavrin::services::timeline_service";
  TimelineService service{std::move(scan_root), std::move(notes_dir), nullptr, timeline_access_check_new()};
  if (shared) {
    TV_DEBUG(kLog, "TimelineService using shared registry index");
    service.index = std::move(shared);
    return service;
  }
  // Reads the path from the service, because the `scan_root` parameter was moved from above.
  auto own = open_registry_index(service.scan_root);
  if (own) {
    TV_DEBUG(kLog, "TimelineService created own registry index");
    service.index = std::make_shared<RegistryIndex>(std::move(*own));
  } else {
    TV_WARN(kLog, "Failed to initialize registry index, falling back to file scanning: {}",
            own.error().to_string());
  }
  return service;
}

}  // namespace tavrin::services
