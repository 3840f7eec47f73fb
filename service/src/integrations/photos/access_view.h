// The photo-library access view: what the `photos-probe` helper prints and the service reads to
// learn whether it may read the system photo library. This platform has no such library, so
// the helper always prints the unavailable view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::integrations::photos {

// The name of this platform in the texts about the missing photo library.
inline constexpr std::string_view kPlatformWord = "linux";

struct PhotoAccessView {
  std::string status;
  bool granted = false;
  std::optional<std::uint64_t> photo_count;
  std::optional<std::string> error;
  friend bool operator==(const PhotoAccessView&, const PhotoAccessView&) = default;
};

template <class V>
void describe(V& v, PhotoAccessView& r) {
  v.record("PhotoAccessView");
  v(codec::field("status", r.status));
  v(codec::field("granted", r.granted));
  v(codec::field("photo_count", r.photo_count));
  v(codec::field("error", r.error));
}

// "unsupported_on_linux", not granted, no count, "no photo library on this platform".
// `with_data` changes nothing here.
PhotoAccessView photos_probe_unavailable(bool with_data);

// Compact JSON in the key order above, no line feed.
std::string photo_access_view_to_json(const PhotoAccessView& view);

// Reads an object (unknown keys skipped, `photo_count` and `error` may be missing) or an array of
// the four values; the reader's error otherwise.
Result<PhotoAccessView> read_photo_access_view(std::string_view json);

// The errors of the operations that export a photo's original file and read a Live Photo's
// video: "no Photos library on linux — cannot export <id>" and "... — cannot read the Live Photo
// video of <id>".
Error photo_export_unavailable_error(std::string_view photo_id);
Error live_photo_unavailable_error(std::string_view photo_id);

}  // namespace tavrin::integrations::photos
