// Reading the frontmatter of an entity or bookkeeping note as one generic YAML value, and the
// lenient key reads the index rows are built from: a key counts only with the expected kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/yaml_value.h"
#include "text/frontmatter_split.h"

namespace tavrin::services {

// Reads the note as UTF-8, splits off its frontmatter by `fences` and parses it. A read failure
// gets `read_context` + path in front, a YAML failure `parse_context` + path; a note without
// frontmatter fails with the splitter's own error.
Result<codec::YamlValue> read_note_frontmatter(const std::filesystem::path& path,
                                               std::string_view read_context, std::string_view parse_context,
                                               const text::FrontmatterRules& fences = {});

// The value under `key` when the frontmatter is a mapping, looking through custom tags.
const codec::YamlValue* note_key(const codec::YamlValue& front, std::string_view key);

// The text under `key`; numbers, booleans, lists, maps and null count as missing.
std::optional<std::string> note_text(const codec::YamlValue& front, std::string_view key);

// The whole number under `key` when it fits a signed 64-bit integer.
std::optional<std::int64_t> note_int(const codec::YamlValue& front, std::string_view key);

}  // namespace tavrin::services
