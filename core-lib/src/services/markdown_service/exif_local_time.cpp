#include "services/markdown_service/exif_local_time.h"

#include <ctime>

#include "services/markdown_service/time_text_standin.h"

namespace tavrin::services {
namespace {

// Reads `s` as `Y<sep>m<sep>d H:M:S` with a four-digit year and one- or two-digit fields.
std::optional<standin::CivilDateTime> read_exif_date(std::string_view s, char sep) {
  std::size_t p = 0;
  auto number = [&](int min_digits, int max_digits) -> std::optional<int> {
    int v = 0, n = 0;
    while (p < s.size() && n < max_digits && s[p] >= '0' && s[p] <= '9') v = v * 10 + (s[p++] - '0'), ++n;
    if (n < min_digits) return std::nullopt;
    return v;
  };
  auto literal = [&](char c) {
    if (p >= s.size() || s[p] != c) return false;
    ++p;
    return true;
  };
  standin::CivilDateTime dt;
  auto y = number(4, 4);
  if (!y || !literal(sep)) return std::nullopt;
  auto mo = number(1, 2);
  if (!mo || !literal(sep)) return std::nullopt;
  auto d = number(1, 2);
  if (!d || !literal(' ')) return std::nullopt;
  auto h = number(1, 2);
  if (!h || !literal(':')) return std::nullopt;
  auto mi = number(1, 2);
  if (!mi || !literal(':')) return std::nullopt;
  auto sec = number(1, 2);
  if (!sec || p != s.size()) return std::nullopt;
  if (!standin::valid_date(*y, *mo, *d) || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
  // A leap second reads as the last second of its minute.
  dt = {*y, *mo, *d, *h, *mi, *sec == 60 ? 59 : *sec};
  return dt;
}

}  // namespace

std::optional<std::string> exif_local_time_to_rfc3339(std::string_view date_text,
                                                      std::optional<std::string_view> offset_text,
                                                      std::int32_t default_offset_seconds) {
  std::string_view text = standin::trim_white_space(date_text);
  auto dt = read_exif_date(text, ':');
  if (!dt) dt = read_exif_date(text, '-');
  // Cameras with an unset clock write all zeros or the epoch; neither is a capture time.
  if (!dt || dt->year < 1971) return std::nullopt;

  int offset = default_offset_seconds;
  if (offset_text) {
    std::string probe = "2000-01-01T00:00:00";
    probe += standin::trim_white_space(*offset_text);
    if (auto parsed = standin::rfc3339_offset_seconds(probe)) offset = *parsed;
  }
  std::int64_t wall = standin::days_from_civil(dt->year, dt->month, dt->day) * 86400 + dt->hour * 3600 +
                      dt->minute * 60 + dt->second;
  return standin::rfc3339_numeric_offset(wall - offset, 0, offset);
}

std::int32_t current_local_offset_seconds() {
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace tavrin::services
