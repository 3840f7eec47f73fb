/*
 * Builds a new source value on each call, with a fixed id and label, so results differ only in the
 * identity passed in.
 */
#include "services/importers/phone_health_source.h"

namespace tavrin::services::importers {

models::BreadcrumbSource phone_health_source(const std::string& identity_id) {
  models::BreadcrumbSource source;
  source.id = std::string(kPhoneHealthSourceId);
  source.identity_id = identity_id;
  source.enabled = true;
  source.source_type.kind = models::breadcrumb::AppleHealthExport{};
  source.label = "Apple Health (iPhone)";
  return source;
}

}  // namespace tavrin::services::importers
