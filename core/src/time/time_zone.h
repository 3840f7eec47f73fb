// Time zones from the system's zoneinfo: the machine's local zone and named IANA zones, with
// the clock changes (gaps and folds) they hold.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "time/civil.h"

namespace tavrin::timefmt {

// What a zone's clock shows at one instant.
struct LocalTime {
  DateTime wall;
  int offset_seconds = 0;
  std::string abbreviation;  // such as "CET" or "-03"
};

enum class LocalKind {
  unique,       // the wall time happens once
  ambiguous,    // it happens twice: the clock was set back over it (a fold)
  nonexistent,  // it never happens: the clock jumped over it (a gap)
};

// The instants at which a zone's clock shows a wall time. For a fold, `earliest` is the first
// pass and `latest` the second; for a gap, both are the moment of the jump, the first moment
// after the skipped wall times.
struct LocalResolution {
  LocalKind kind = LocalKind::unique;
  Instant earliest;
  Instant latest;
};

class TimeZone {
 public:
  static TimeZone utc();
  // An IANA zone name ("Europe/Helsinki"); none when the system has no such zone.
  static std::optional<TimeZone> named(std::string_view name);
  // The machine's zone: the TZ environment variable when set (a zone name, optionally after
  // ":", or a path under /usr/share/zoneinfo; a POSIX rule such as "AUD-8" or
  // "EST5EDT,M3.2.0,M11.1.0", read by the C library as every other program reads it, its name the
  // rule; an empty or unknown value means UTC), else the system's setting, else UTC. Looked up
  // again when TZ changes; a rule's zone follows the process's TZ.
  static TimeZone local();

  const std::string& name() const;
  int offset_at(Instant instant) const;
  // None when the instant lies outside the calendar's year range.
  std::optional<LocalTime> to_local(Instant instant) const;
  LocalResolution resolve(const DateTime& wall) const;

  enum class Prefer { earliest, latest };
  // One instant for any wall time: the chosen pass of a fold, the moment of the jump in a gap.
  Instant from_local(const DateTime& wall, Prefer prefer = Prefer::earliest) const;

  struct Impl;

 private:
  explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// The date the machine's local clock shows at the instant; none outside the year range.
std::optional<Date> local_date(Instant instant);
// The machine's local wall-clock time at the instant; UTC's outside the year range, and the
// zero time past UTC's too.
DateTime local_wall_time(Instant instant);

}  // namespace tavrin::timefmt
