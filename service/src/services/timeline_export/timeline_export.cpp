#include "services/timeline_export/timeline_export.h"

#include <exception>
#include <utility>

#include "codec/json_write.h"

namespace tavrin::services {

TimelineExport timeline_export_from(TimelineData data) {
  return {std::move(data.items), std::move(data.stats), data.total_count};
}

Result<std::string> render_timeline_export(const TimelineExport& document) {
  try {
    return codec::to_json_text(document, codec::JsonStyle::pretty);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tavrin::services
