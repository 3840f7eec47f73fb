/*
 * Fills the fixed answer for a platform with no photo library, carries it to and from JSON, and
 * words the errors of the photo operations that cannot run here. Both JSON directions rest on the
 * view's one `describe`, so the two keep the same keys.
 */
#include "integrations/photos/access_view.h"

#include <fmt/core.h>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::integrations::photos {

PhotoAccessView photos_probe_unavailable(bool /*with_data*/) {
  // The count stays empty rather than 0, which would read as a library without photos.
  return {fmt::format("unsupported_on_{}", kPlatformWord), false, std::nullopt,
          "no photo library on this platform"};
}

std::string photo_access_view_to_json(const PhotoAccessView& view) {
  return codec::to_json_text(view);
}

Result<PhotoAccessView> read_photo_access_view(std::string_view json) {
  return codec::from_json_text<PhotoAccessView>(json);
}

Error photo_export_unavailable_error(std::string_view photo_id) {
  return Error(fmt::format("no Photos library on {} — cannot export {}", kPlatformWord, photo_id));
}

Error live_photo_unavailable_error(std::string_view photo_id) {
  return Error(fmt::format("no Photos library on {} — cannot read the Live Photo video of {}", kPlatformWord,
                           photo_id));
}

}  // namespace tavrin::integrations::photos
