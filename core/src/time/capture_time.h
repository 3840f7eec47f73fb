// Reading the capture time of an asset: the instant, its whole milliseconds and the local day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "time/civil.h"

namespace tavrin::timefmt {

// The first reading that accepts the whole text: an RFC 3339 date-time with its offset; else
// "%Y-%m-%dT%H:%M:%S" with an optional fraction, as UTC; else, for a text of 10 bytes or
// more, its first 10 bytes as "%Y-%m-%d", midnight UTC. None when no reading accepts it.
std::optional<Instant> read_capture_instant(std::string_view capture_text);

struct CaptureDay {
  std::string day;          // local "%Y-%m-%d", or a cut of the text (see capture_day)
  std::int64_t millis = 0;  // whole seconds since the epoch times 1000; 0 when unreadable
  bool unreadable = false;  // the text was not empty and no reading accepted it
};

// The capture day and milliseconds of a capture text. An empty text gives an empty day and 0.
// The day is the date of the instant on the machine's local clock when `millis` > 0; otherwise
// (and when that date cannot be represented) the text's first 10 bytes, cut back to whole
// characters, or the whole text when it is shorter. The caller logs unreadable texts.
CaptureDay capture_day(std::string_view capture_text);

// A capture time read leniently as RFC 3339 (see Rfc3339Reading::lenient); the current time
// when it does not read, with `from_text` false.
struct CaptureInstant {
  Instant instant;
  bool from_text = false;
};
CaptureInstant capture_instant_or_now(std::string_view capture_text);

}  // namespace tavrin::timefmt
