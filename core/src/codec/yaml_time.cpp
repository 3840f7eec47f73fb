#include "codec/yaml_time.h"

#include "codec/rfc3339_standin.h"
#include "codec/yaml_emitter.h"
#include "codec/yaml_reader.h"

namespace tavrin::codec {

Result<YamlTimestamp> YamlCodec<YamlTimestamp>::read(YamlReader& r, std::uint32_t node) {
  auto id = r.resolve(node);
  if (!id) return fail(std::move(id.error()));
  auto text = r.read_text(*id);
  if (!text) return fail(std::move(text.error()));
  auto t = standin::parse_rfc3339(*text);
  if (!t) return fail(r.error_at(r.node(*id), t.error().to_string()));
  return *t;
}

Result<> YamlCodec<YamlTimestamp>::write(YamlEmitter& out, const YamlTimestamp& value) {
  return out.text(standin::format_rfc3339_utc(value));
}

}  // namespace tavrin::codec
