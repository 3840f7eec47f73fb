#include "integrations/photos/fixture_manifest.h"

#include "codec/yaml_codec.h"

namespace tavrin::integrations::photos {

Result<std::vector<ManifestEntry>> parse_fixture_manifest(std::string_view text) {
  return codec::from_yaml<std::vector<ManifestEntry>>(text);
}

}  // namespace tavrin::integrations::photos

namespace tavrin::codec {

using integrations::photos::ManifestEntry;
using integrations::photos::ManifestLocation;

namespace {

// A name that stays one entry of the folder it is joined to: not empty, not "." or "..", no
// separator of either kind and no NUL.
bool is_single_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

constexpr std::string_view kComponent = "a single path component";

// Plain numbers in another base than ten, which coordinates are never written in.
bool is_radix_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b');
}

}  // namespace

Result<ManifestEntry> YamlCodec<ManifestEntry>::read(YamlReader& r, std::uint32_t node) {
  auto id = r.resolve(node);
  if (!id) return fail(std::move(id.error()));
  ManifestEntry out;
  if (auto res = yaml_detail::read_fields(r, *id, out); !res) return fail(std::move(res.error()));
  if (is_single_component(out.file) && is_single_component(out.era)) return out;
  // Only a mapping gets here (an empty item fails on its missing fields), with each key once.
  Result<> status;
  auto check = r.for_each_entry(r.node(*id),
                                [&](std::string_view key, const YamlNode&, std::uint32_t value) -> Result<> {
                                  if (!status || (key != "file" && key != "era")) return {};
                                  if (is_single_component(key == "file" ? out.file : out.era)) return {};
                                  auto value_id = r.resolve(value);
                                  if (!value_id) return fail(std::move(value_id.error()));
                                  r.push_key(key);
                                  status = fail(r.invalid_text_value(r.node(*value_id), kComponent));
                                  r.pop();
                                  return {};
                                });
  if (!check) return fail(std::move(check.error()));
  if (status)
    return fail(
        r.error_at(r.node(*id), "invalid value, expected `file` and `era` as single path components"));
  return fail(std::move(status.error()));
}

Result<ManifestLocation> YamlCodec<ManifestLocation>::read(YamlReader& r, std::uint32_t node) {
  auto id = r.resolve(node);
  if (!id) return fail(std::move(id.error()));
  ManifestLocation out;
  if (auto res = yaml_detail::read_fields(r, *id, out); !res) return fail(std::move(res.error()));
  // Only a mapping with `lat` and `lon` once each gets here.
  auto check = r.for_each_entry(r.node(*id),
                                [&](std::string_view key, const YamlNode&, std::uint32_t value) -> Result<> {
                                  if (key != "lat" && key != "lon") return {};
                                  auto value_id = r.resolve(value);
                                  if (!value_id) return fail(std::move(value_id.error()));
                                  const YamlNode& n = r.node(*value_id);
                                  if (n.style != YamlStyle::plain || !is_radix_number(r.text(n))) return {};
                                  r.push_key(key);
                                  Error e = r.invalid_type(n, "f64");
                                  r.pop();
                                  return fail(std::move(e));
                                });
  if (!check) return fail(std::move(check.error()));
  return out;
}

}  // namespace tavrin::codec
