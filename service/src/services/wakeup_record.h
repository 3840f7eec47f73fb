// One scheduled wake-up of an agent round: the record of a wake-up file (pretty JSON, keys in
// declared order) and of the wake-up listings (a JSON value, keys sorted).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
#include "time/civil.h"

namespace tavrin::services {

enum class WakeupRepeat { once, daily, weekly, monthly };

constexpr auto describe_enum(WakeupRepeat) {
  using codec::EnumWord;
  return std::array{EnumWord<WakeupRepeat>{WakeupRepeat::once, "once"},
                    EnumWord<WakeupRepeat>{WakeupRepeat::daily, "daily"},
                    EnumWord<WakeupRepeat>{WakeupRepeat::weekly, "weekly"},
                    EnumWord<WakeupRepeat>{WakeupRepeat::monthly, "monthly"}};
}

// A wall-clock time to the minute, without a zone, written "2025-03-01T07:30". Reading refuses
// seconds, a zone or anything else after the minutes.
struct WakeupTime {
  timefmt::DateTime wall;
  friend bool operator==(const WakeupTime&, const WakeupTime&) = default;
};

struct Wakeup {
  std::string id;
  WakeupTime at;
  WakeupRepeat repeat = WakeupRepeat::once;
  std::string cadence;
  std::optional<std::string> map;
  std::string instruction;
  std::string created_at;
  std::optional<std::string> created_by;
  std::optional<WakeupTime> last_fired;  // none: never fired
  friend bool operator==(const Wakeup&, const Wakeup&) = default;
};

template <class V>
void describe(V& v, Wakeup& r) {
  using codec::field;
  v.record("Wakeup");
  v(field("id", r.id));
  v(field("at", r.at));
  v(field("repeat", r.repeat));
  v(field("cadence", r.cadence));
  v(field("map", r.map).skip_if_none());
  v(field("instruction", r.instruction));
  v(field("created_at", r.created_at));
  v(field("created_by", r.created_by).skip_if_none());
  v(field("last_fired", r.last_fired).skip_if_none());
}

// Reads a wake-up file's text (an object, or an array of the values in declared order).
Result<Wakeup> read_wakeup_json(std::string_view text);
// The wake-up file: pretty JSON with a two-space indent, keys in declared order.
std::string wakeup_json_text(const Wakeup& wakeup);
// The form the listings return: the same keys, sorted by their bytes.
nlohmann::json wakeup_json_value(const Wakeup& wakeup);

}  // namespace tavrin::services

namespace tavrin::codec {

// Null is no time and is handled by the optional around it; anything but a string fails as
// a value of the wrong type.
template <>
struct JsonCodec<services::WakeupTime> {
  static Result<services::WakeupTime> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const services::WakeupTime& value);
};

}  // namespace tavrin::codec
