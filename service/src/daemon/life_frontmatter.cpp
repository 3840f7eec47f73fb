/*
 * Cuts a note into frontmatter and body in one place, split_note, and builds the three note
 * readers on it; they differ only in what they make of a block that is not a mapping. The value
 * readers work on the resulting mapping and all take their texts through text_value, so blank and
 * non-string values are dropped alike everywhere.
 */
#include "daemon/life_frontmatter.h"

#include "codec/yaml_codec.h"
#include "text/trim.h"
#include "utils/frontmatter.h"

namespace tavrin::daemon {

using codec::YamlMapping;
using codec::YamlValue;

namespace {

// An absent block still carries an empty mapping; `mapping` is none only for a block that is there
// but unusable. The strict reader depends on that difference.
struct Split {
  bool has_block = false;
  std::optional<YamlMapping> mapping;  // none when the block is not a mapping
  std::string body;
};

Split split_note(std::string_view note) {
  auto split = utils::split_markdown_frontmatter(note);
  if (!split) return {false, YamlMapping{}, std::string(note)};
  auto value = codec::from_yaml<YamlValue>(split->frontmatter);
  Split out{true, std::nullopt, std::move(split->body)};
  if (!value) return out;
  // A block with nothing in it parses as null, which counts as an empty mapping and not as a
  // broken one.
  if (value->is_null()) {
    out.mapping = YamlMapping{};
  } else if (auto* map = value->get<YamlMapping>()) {
    out.mapping = std::move(*map);
  }
  return out;
}

std::optional<std::string> text_value(const YamlValue* value) {
  if (!value) return std::nullopt;
  // Values are not converted: an unquoted `slug: 2024` is a number and gives nothing.
  auto* text = value->get<std::string>();
  if (!text) return std::nullopt;
  auto trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<YamlMapping> lenient_frontmatter(std::string_view note) {
  auto split = split_note(note);
  if (!split.has_block) return std::nullopt;
  return split.mapping ? std::move(*split.mapping) : YamlMapping{};
}

NoteParts parse_month_note(std::string_view note) {
  auto split = split_note(note);
  return {split.mapping ? std::move(*split.mapping) : YamlMapping{}, std::move(split.body)};
}

std::optional<NoteParts> parse_month_note_strictly(std::string_view note) {
  auto split = split_note(note);
  if (!split.mapping) return std::nullopt;
  return NoteParts{std::move(*split.mapping), std::move(split.body)};
}

std::optional<std::string> frontmatter_text_value(const YamlMapping& fm, std::string_view key) {
  return text_value(fm.find(key));
}

bool frontmatter_flag(const YamlMapping& fm, std::string_view key) {
  auto* value = fm.find(key);
  auto* flag = value ? value->get<bool>() : nullptr;
  return flag && *flag;
}

std::optional<server::MonthPerson> month_person_from_yaml(const YamlValue& item) {
  if (item.is_string()) {
    auto name = text_value(&item);
    if (!name) return std::nullopt;
    return server::MonthPerson{std::move(*name), std::nullopt, std::nullopt, false};
  }
  auto* map = item.get<YamlMapping>();
  if (!map) return std::nullopt;
  auto name = frontmatter_text_value(*map, "name");
  // Without a usable name the whole item is dropped, even when it has a slug or role.
  if (!name) return std::nullopt;
  return server::MonthPerson{std::move(*name), frontmatter_text_value(*map, "slug"),
                             frontmatter_text_value(*map, "role"), frontmatter_flag(*map, "child")};
}

}  // namespace tavrin::daemon
