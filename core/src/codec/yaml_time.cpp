/*
 * Converts instants to and from YAML scalars through RFC 3339 text, reading from either a node or
 * an event. Both readers reduce the parsed date-time to its instant, so an offset is not kept:
 * 09:00:00+02:00 is written back as 07:00:00Z.
 */
#include "codec/yaml_time.h"

#include "codec/yaml_emitter.h"
#include "codec/yaml_reader.h"
#include "time/rfc3339.h"

namespace tavrin::codec {

Result<timefmt::Instant> YamlCodec<timefmt::Instant>::read(YamlReader& r, std::uint32_t node) {
  // The resolved id serves both the text and the error position below.
  auto id = r.resolve(node);
  if (!id) return fail(std::move(id.error()));
  auto text = r.read_text(*id);
  if (!text) return fail(std::move(text.error()));
  auto t = timefmt::parse_rfc3339(*text);
  if (!t) return fail(r.error_at(r.node(*id), t.error().to_string()));
  return t->instant();
}

// Gives no reason on failure: another kind of event and an unparsable text both yield nullopt.
std::optional<timefmt::Instant> YamlEventCodec<timefmt::Instant>::read(const YamlEvent& e) {
  if (e.kind != YamlEventKind::scalar) return std::nullopt;
  auto t = timefmt::parse_rfc3339(e.text);
  if (!t) return std::nullopt;
  return t->instant();
}

Result<> YamlCodec<timefmt::Instant>::write(YamlEmitter& out, const timefmt::Instant& value) {
  // Plain: an instant is a timestamp to YAML 1.1 readers, and the same instant.
  return out.scalar(timefmt::utc_z_text(value), YamlStyle::plain);
}

}  // namespace tavrin::codec
