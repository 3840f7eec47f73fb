// The YAML form of an instant (a nanosecond UTC time point): RFC 3339 in UTC ending in Z with
// 0, 3, 6 or 9 fraction digits; read from an RFC 3339 text with any offset (a blank may stand
// in place of the T), converted to UTC.
#pragma once

#include <chrono>
#include <cstdint>

#include "codec/yaml_hook.h"

namespace tavrin::codec {

using YamlTimestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

template <>
struct YamlCodec<YamlTimestamp> {
  static Result<YamlTimestamp> read(YamlReader& r, std::uint32_t node);
  static Result<> write(YamlEmitter& out, const YamlTimestamp& value);
};

}  // namespace tavrin::codec
