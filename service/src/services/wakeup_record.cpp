/*
 * Converts wake-ups to and from JSON through the shared codec, which works from the record's field
 * description. Only `WakeupTime` needs a codec of its own, as it is stored as a single string to
 * the minute.
 */
#include "services/wakeup_record.h"

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "time/minute_text.h"

namespace tavrin::services {

Result<Wakeup> read_wakeup_json(std::string_view text) {
  return codec::from_json_text<Wakeup>(text);
}

std::string wakeup_json_text(const Wakeup& wakeup) {
  return codec::to_json_text(wakeup, codec::JsonStyle::pretty);
}

nlohmann::json wakeup_json_value(const Wakeup& wakeup) {
  return codec::to_json_value(wakeup);
}

}  // namespace tavrin::services

namespace tavrin::codec {

Result<services::WakeupTime> JsonCodec<services::WakeupTime>::from_json(const nlohmann::json& value) {
  // This check has to come first, since `get_ref` throws when the value is not a string.
  if (!value.is_string()) return fail(invalid_type_text(scalar_of(value), "a string"));
  auto wall = timefmt::parse_minute_text(value.get_ref<const std::string&>());
  if (!wall) return fail(std::move(wall.error()));
  return services::WakeupTime{*wall};
}

void JsonCodec<services::WakeupTime>::to_json(JsonSink& out, const services::WakeupTime& value) {
  out.string(timefmt::minute_text(value.wall));
}

}  // namespace tavrin::codec
