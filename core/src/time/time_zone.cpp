#include "time/time_zone.h"

#include <date/tz.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <variant>

namespace tavrin::timefmt {

namespace {

// The C library's own reading of the process's TZ, for a rule ("AUD-8", "EST5EDT,M3.2.0,M11.1.0")
// that names no zone of the zoneinfo: its many quirks (default rules, hours up to 24, what a bad
// rule leaves) are then exactly what `date` and every other program of the machine show.
// localtime_r reads TZ only once, so a change is announced with tzset under this lock.
std::mutex& c_library_mutex() {
  static std::mutex mu;
  return mu;
}

struct CLibraryInfo {
  int offset = 0;
  std::string abbrev;
};

CLibraryInfo c_library_info(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  std::lock_guard lock(c_library_mutex());
  if (!::localtime_r(&t, &tm)) return {};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone ? std::string(tm.tm_zone) : std::string()};
}

// Whether the C library reads `tz` as a rule: a name of three letters or more (or <quoted>),
// then an offset. What follows is the C library's to read, as it reads it.
bool is_posix_tz_rule(std::string_view tz) {
  std::size_t i = 0;
  if (tz.starts_with('<')) {
    ++i;
    while (i < tz.size() && (std::isalnum(static_cast<unsigned char>(tz[i])) || tz[i] == '+' || tz[i] == '-'))
      ++i;
    if (i >= tz.size() || tz[i] != '>' || i < 4) return false;
    ++i;
  } else {
    while (i < tz.size() && std::isalpha(static_cast<unsigned char>(tz[i]))) ++i;
    if (i < 3) return false;
  }
  if (i < tz.size() && (tz[i] == '+' || tz[i] == '-')) ++i;
  return i < tz.size() && std::isdigit(static_cast<unsigned char>(tz[i]));
}

}  // namespace

struct TimeZone::Impl {
  // The process's TZ holds a rule the C library reads (c_library_info).
  struct CLibrary {};

  std::string name;
  // monostate: UTC without looking at the zoneinfo files.
  std::variant<std::monostate, const date::time_zone*, CLibrary> zone;

  date::sys_info info(date::sys_seconds t) const {
    if (auto* z = std::get_if<const date::time_zone*>(&zone)) return (*z)->get_info(t);
    date::sys_info out{};
    out.begin = date::sys_seconds::min();
    out.end = date::sys_seconds::max();
    out.abbrev = "UTC";
    if (std::holds_alternative<CLibrary>(zone)) {
      CLibraryInfo c = c_library_info(t.time_since_epoch().count());
      out.offset = std::chrono::seconds(c.offset);
      out.abbrev = std::move(c.abbrev);
    }
    return out;
  }

  date::local_info info(date::local_seconds t) const {
    if (auto* z = std::get_if<const date::time_zone*>(&zone)) return (*z)->get_info(t);
    date::local_info li{};
    li.result = date::local_info::unique;
    if (std::holds_alternative<CLibrary>(zone)) return c_library_local_info(t.time_since_epoch().count());
    li.first = info(date::sys_seconds{});
    return li;
  }

 private:
  // A wall time read against the offsets a day before and a day after it, which the C library
  // gives; rules move the clock at most twice a year, so one change at most lies between.
  date::local_info c_library_local_info(std::int64_t wall) const {
    constexpr std::int64_t kDay = 86400;
    const auto at = [this](std::int64_t seconds) {
      return info(date::sys_seconds{std::chrono::seconds{seconds}});
    };
    const date::sys_info before = at(wall - kDay);
    const date::sys_info after = at(wall + kDay);
    const std::int64_t first_pass = wall - before.offset.count();
    const std::int64_t second_pass = wall - after.offset.count();
    const bool first_holds = at(first_pass).offset == before.offset;
    const bool second_holds = at(second_pass).offset == after.offset;
    date::local_info li{};
    li.first = before;
    if (before.offset == after.offset || (first_holds && !second_holds)) {
      li.result = date::local_info::unique;
    } else if (second_holds && !first_holds) {
      li.result = date::local_info::unique;
      li.first = after;
    } else if (first_holds && second_holds) {
      li.result = date::local_info::ambiguous;
      li.second = after;
    } else {
      // Skipped: the clock jumped forward between the two passes. The jump is the first second
      // with the later offset.
      std::int64_t lo = second_pass, hi = first_pass;
      while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (at(mid).offset == before.offset ? lo : hi) = mid;
      }
      li.result = date::local_info::nonexistent;
      li.second = after;
      li.second.begin = date::sys_seconds{std::chrono::seconds{hi}};
    }
    return li;
  }
};

namespace {

constexpr std::string_view kZoneinfoDir = "/usr/share/zoneinfo/";

std::shared_ptr<const TimeZone::Impl> utc_impl() {
  static const auto impl = std::make_shared<const TimeZone::Impl>(TimeZone::Impl{"UTC", std::monostate{}});
  return impl;
}

std::shared_ptr<const TimeZone::Impl> find_named(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    const date::time_zone* z = date::locate_zone(name);
    return std::make_shared<const TimeZone::Impl>(TimeZone::Impl{std::string(z->name()), z});
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<const TimeZone::Impl> zone_from_tz_variable(std::string_view tz) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (tz.empty()) return utc_impl();
  if (tz.starts_with(kZoneinfoDir)) tz.remove_prefix(kZoneinfoDir.size());
  if (auto named = find_named(tz)) return named;
  if (is_posix_tz_rule(tz)) {
    {
      std::lock_guard lock(c_library_mutex());
      ::tzset();
    }
    return std::make_shared<const TimeZone::Impl>(
        TimeZone::Impl{std::string(tz), TimeZone::Impl::CLibrary{}});
  }
  return utc_impl();  // as the C library does with a value it cannot read
}

std::shared_ptr<const TimeZone::Impl> system_zone() {
  try {
    const date::time_zone* z = date::current_zone();
    return std::make_shared<const TimeZone::Impl>(TimeZone::Impl{std::string(z->name()), z});
  } catch (const std::exception&) {
    return utc_impl();
  }
}

Instant instant_of(date::sys_seconds t) {
  return Instant{t.time_since_epoch().count(), 0};
}

}  // namespace

TimeZone TimeZone::utc() {
  return TimeZone(utc_impl());
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (auto impl = find_named(name)) return TimeZone(std::move(impl));
  return std::nullopt;
}

TimeZone TimeZone::local() {
  // The zone is looked up again only when TZ changes (tests switch it between cases).
  static std::mutex mu;
  static std::optional<std::string> cached_tz;
  static std::shared_ptr<const Impl> cached;
  const char* raw = std::getenv("TZ");
  std::optional<std::string> tz;
  if (raw) tz = std::string(raw);
  std::lock_guard lock(mu);
  if (!cached || tz != cached_tz) {
    cached = tz ? zone_from_tz_variable(*tz) : system_zone();
    cached_tz = std::move(tz);
  }
  return TimeZone(cached);
}

const std::string& TimeZone::name() const {
  return impl_->name;
}

int TimeZone::offset_at(Instant instant) const {
  return static_cast<int>(
      impl_->info(date::sys_seconds{std::chrono::seconds{instant.seconds}}).offset.count());
}

std::optional<LocalTime> TimeZone::to_local(Instant instant) const {
  if (!to_datetime(instant)) return std::nullopt;  // keeps far instants out of the zone tables
  const auto info = impl_->info(date::sys_seconds{std::chrono::seconds{instant.seconds}});
  const int offset = static_cast<int>(info.offset.count());
  auto wall = to_datetime(instant, offset);
  if (!wall) return std::nullopt;
  return LocalTime{*wall, offset, info.abbrev};
}

LocalResolution TimeZone::resolve(const DateTime& wall) const {
  const Instant as_utc = to_instant(wall, 0);
  const date::local_seconds local{std::chrono::seconds{as_utc.seconds}};
  const date::local_info li = impl_->info(local);
  auto at_offset = [&](const date::sys_info& i) {
    return Instant{as_utc.seconds - i.offset.count(), wall.nanos};
  };
  switch (li.result) {
    case date::local_info::ambiguous:
      return {LocalKind::ambiguous, at_offset(li.first), at_offset(li.second)};
    case date::local_info::nonexistent: {
      const Instant jump = instant_of(li.second.begin);
      return {LocalKind::nonexistent, jump, jump};
    }
    default: {
      const Instant only = at_offset(li.first);
      return {LocalKind::unique, only, only};
    }
  }
}

Instant TimeZone::from_local(const DateTime& wall, Prefer prefer) const {
  const LocalResolution r = resolve(wall);
  return prefer == Prefer::earliest ? r.earliest : r.latest;
}

std::optional<Date> local_date(Instant instant) {
  auto local = TimeZone::local().to_local(instant);
  if (!local) return std::nullopt;
  return local->wall.date;
}

DateTime local_wall_time(Instant instant) {
  auto local = TimeZone::local().to_local(instant);
  return local ? local->wall : to_datetime(instant).value_or(DateTime{});
}

}  // namespace tavrin::timefmt
