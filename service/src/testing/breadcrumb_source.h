// Test helper: a breadcrumb source with the given id, type, identity and flag, labelled "L-<id>".
#pragma once

#include <string>

#include "models/breadcrumb_source.h"

namespace tavrin::testing {

inline models::BreadcrumbSource breadcrumb_source(std::string id, models::BreadcrumbSourceType type,
                                                  std::string identity = "ann", bool enabled = true) {
  models::BreadcrumbSource s;
  s.id = std::move(id);
  s.identity_id = std::move(identity);
  s.enabled = enabled;
  s.source_type = std::move(type);
  s.label = "L-" + s.id;
  return s;
}

}  // namespace tavrin::testing
