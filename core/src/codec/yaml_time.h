// The YAML form of an instant: RFC 3339 in UTC ending in Z with 0, 3, 6 or 9 fraction digits;
// read from an RFC 3339 text with any offset (a blank may stand in place of the T), converted
// to UTC. Reading errors are the date-time reader's ("premature end of input", ...).
#pragma once

#include <cstdint>

#include "codec/yaml_event_read.h"
#include "codec/yaml_hook.h"
#include "time/civil.h"

namespace tavrin::codec {

template <>
struct YamlCodec<timefmt::Instant> {
  static Result<timefmt::Instant> read(YamlReader& r, std::uint32_t node);
  static Result<> write(YamlEmitter& out, const timefmt::Instant& value);
};
template <>
struct YamlEventCodec<timefmt::Instant> {
  static std::optional<timefmt::Instant> read(const YamlEvent& e);
};

}  // namespace tavrin::codec
