// Typed frontmatter keys of map records. Values are read with card_frontmatter_value (trimmed,
// one level of quotes removed, none when missing or empty). Faults become problems without a
// line on the record's path, and reading goes on with the fallback each function names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/naf_records/map_folders.h"
#include "decisions/naf_records/problem.h"

namespace tavrin::decisions {

// The file name of a record path: after the last "/" or "\\", less one trailing ".md" (no
// other extension is removed).
std::string record_slug(std::string_view path);

// Checks that the key `record` is `kind`, byte for byte.
void check_record_kind(const RecordText& record, std::string_view kind, Problems& problems);

// The value when it is one of `allowed`; the default when the key is absent and one is given;
// otherwise "unknown", with a problem.
std::string read_enum_field(const RecordText& record, std::string_view key,
                            std::span<const std::string_view> allowed,
                            std::optional<std::string_view> fallback, Problems& problems);

// The value as written when naf_parse_date accepts it; none when absent or refused (a refused
// value is reported).
std::optional<std::string> read_date_field(const RecordText& record, std::string_view key,
                                           Problems& problems);

// An inline list: "[" and "]" at the ends removed, cut at ",", each item read as a YAML scalar;
// empty items dropped. Empty when the key is absent.
std::vector<std::string> read_list_field(std::string_view text, std::string_view key);

}  // namespace tavrin::decisions
