/*
 * Turns a capture text into an instant or a local day. The ten-byte date reading comes last
 * because it would also match full stamps and drop their time. capture_day builds on those
 * readings, while capture_instant_or_now tries the lenient RFC 3339 reading alone and falls back
 * to the clock.
 */
#include "time/capture_time.h"

#include "text/truncate.h"
#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "time/time_zone.h"

namespace tavrin::timefmt {

std::optional<Instant> read_capture_instant(std::string_view text) {
  if (auto odt = parse_rfc3339(text)) return odt->instant();
  // "%.f" is optional, so this one pattern covers the forms with and without a fraction.
  if (auto dt = parse_datetime(text, "%Y-%m-%dT%H:%M:%S%.f")) return to_instant(*dt);
  if (text.size() >= 10) {
    if (auto d = parse_date(text.substr(0, 10), "%Y-%m-%d")) return to_instant(DateTime{*d});
  }
  return std::nullopt;
}

CaptureDay capture_day(std::string_view text) {
  CaptureDay out;
  if (text.empty()) return out;
  const auto instant = read_capture_instant(text);
  if (instant) {
    out.millis = instant->seconds * 1000;
  } else {
    out.unreadable = true;
  }
  // A positive value also proves that `instant` holds one, so the dereference below is valid.
  if (out.millis > 0) {
    if (auto date = local_date(*instant)) {
      out.day = format(DateTime{*date}, "%Y-%m-%d");
      return out;
    }
  }
  out.day = std::string(text::prefix_within_bytes(text, 10));
  return out;
}

CaptureInstant capture_instant_or_now(std::string_view text) {
  if (auto odt = parse_rfc3339(text, Rfc3339Reading::lenient)) return {odt->instant(), true};
  return {now(), false};
}

}  // namespace tavrin::timefmt
