#include "services/markdown_service/exif_local_time.h"

#include "text/trim.h"
#include "time/rfc3339.h"
#include "time/strptime.h"
#include "time/time_zone.h"

namespace tavrin::services {

std::optional<std::string> exif_local_time_to_rfc3339(std::string_view date_text,
                                                      std::optional<std::string_view> offset_text,
                                                      std::int32_t default_offset_seconds) {
  std::string_view text = text::trim(date_text);
  auto wall = timefmt::parse_datetime(text, "%Y:%m:%d %H:%M:%S");
  if (!wall) wall = timefmt::parse_datetime(text, "%Y-%m-%d %H:%M:%S");
  // Cameras with an unset clock write all zeros or the epoch; neither is a capture time.
  if (!wall || wall->date.year < 1971) return std::nullopt;

  int offset = default_offset_seconds;
  if (offset_text) {
    std::string probe = "2000-01-01T00:00:00";
    probe += text::trim(*offset_text);
    if (auto parsed = timefmt::parse_rfc3339(probe)) offset = parsed->offset_seconds;
  }
  // EXIF times are whole seconds; the offset is always numeric, "+00:00" rather than "Z".
  return timefmt::format_rfc3339(timefmt::to_instant(*wall, offset), offset,
                                 {.fraction = timefmt::FractionDigits::none, .z_for_utc = false});
}

std::int32_t current_local_offset_seconds() {
  return timefmt::TimeZone::local().offset_at(timefmt::now());
}

}  // namespace tavrin::services
