#include "time/time_zone.h"

#include <date/tz.h>

#include <cstdlib>
#include <mutex>
#include <variant>

namespace tavrin::timefmt {

struct TimeZone::Impl {
  std::string name;
  // monostate: UTC without looking at the zoneinfo files.
  std::variant<std::monostate, const date::time_zone*> zone;

  date::sys_info info(date::sys_seconds t) const {
    if (auto* z = std::get_if<const date::time_zone*>(&zone)) return (*z)->get_info(t);
    date::sys_info utc{};
    utc.begin = date::sys_seconds::min();
    utc.end = date::sys_seconds::max();
    utc.abbrev = "UTC";
    return utc;
  }

  date::local_info info(date::local_seconds t) const {
    if (auto* z = std::get_if<const date::time_zone*>(&zone)) return (*z)->get_info(t);
    date::local_info li{};
    li.result = date::local_info::unique;
    li.first = info(date::sys_seconds{});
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
