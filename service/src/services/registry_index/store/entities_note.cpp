/*
 * Reads a note's frontmatter into a generic YAML value and looks up single keys in it. The typed
 * lookups go through note_key, and a value of the wrong kind is reported the same way as a missing
 * key, so one odd field does not fail the whole note.
 */
#include "services/registry_index/store/entities_note.h"

#include "codec/yaml_codec.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/note_file.h"
#include "text/utf8.h"
#include "utils/frontmatter.h"

namespace tavrin::services {

namespace {

// Follows nested tags down to the plain value. The result refers into the argument, so pointers
// from note_key last only as long as the frontmatter they came from.
const codec::YamlValue& untagged(const codec::YamlValue& v) {
  const codec::YamlValue* cur = &v;
  while (auto* t = cur->get<codec::YamlTagged>()) cur = t->value.get();
  return *cur;
}

}  // namespace

Result<codec::YamlValue> read_note_frontmatter(const std::filesystem::path& path,
                                               std::string_view read_context, std::string_view parse_context,
                                               const text::FrontmatterRules& fences) {
  auto file = read_note_file(path.c_str());
  // Bad UTF-8 is turned into a read error here so that the next line gives it the same context and
  // path.
  if (file && !text::is_valid_utf8(file->text)) file = fail("stream did not contain valid UTF-8");
  if (!file) return fail(std::move(file.error()).context(std::string(read_context) + path_text(path)));
  auto split = utils::split_markdown_frontmatter(file->text, fences);
  if (!split) return fail(split.error());
  auto value = codec::from_yaml<codec::YamlValue>(split->frontmatter);
  if (!value) return fail(std::move(value.error()).context(std::string(parse_context) + path_text(path)));
  return value;
}

const codec::YamlValue* note_key(const codec::YamlValue& front, std::string_view key) {
  auto* map = untagged(front).get<codec::YamlMapping>();
  if (!map) return nullptr;
  auto* v = map->find(key);
  return v ? &untagged(*v) : nullptr;
}

std::optional<std::string> note_text(const codec::YamlValue& front, std::string_view key) {
  auto* v = note_key(front, key);
  if (!v) return std::nullopt;
  if (auto* s = v->get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> note_int(const codec::YamlValue& front, std::string_view key) {
  auto* v = note_key(front, key);
  if (!v) return std::nullopt;
  if (auto* i = v->get<std::int64_t>()) return *i;
  // An unsigned value above INT64_MAX counts as missing instead of wrapping to a negative number.
  if (auto* u = v->get<std::uint64_t>(); u && *u <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

}  // namespace tavrin::services
