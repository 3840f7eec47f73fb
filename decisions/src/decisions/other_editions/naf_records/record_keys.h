// Typed frontmatter keys of map records. Values are read with card_frontmatter_value (trimmed,
// one level of quotes removed, none when missing or empty). Faults become problems without a
// line on the record's path, and reading goes on with the fallback each function names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

// The file name of a record path: after the last "/" or "\\", less one trailing ".md" (no
// other extension is removed).
std::string record_slug(std::string_view path);

// A record file with its frontmatter's keys found once: a record's reader takes many keys, and
// each would otherwise split and walk the frontmatter again. Made from a bare file where one is
// given. Holds views of `file`, which must outlive it.
class RecordKeys {
 public:
  RecordKeys(const RecordText& file) : file_(file), values_(file.text) {}  // NOLINT: implicit
  const std::string& path() const { return file_.path; }
  const std::string& text() const { return file_.text; }
  // As card_frontmatter_value reads it.
  std::optional<std::string> value(std::string_view key) const { return values_.value(key); }

 private:
  const RecordText& file_;
  CardFrontmatterValues values_;
};

// Checks that the key `record` is `kind`, byte for byte.
void check_record_kind(const RecordKeys& record, std::string_view kind, Problems& problems);

// The value when it is one of `allowed`; the default when the key is absent and one is given;
// otherwise "unknown", with a problem.
std::string read_enum_field(const RecordKeys& record, std::string_view key,
                            std::span<const std::string_view> allowed,
                            std::optional<std::string_view> fallback, Problems& problems);

// The value as written when naf_parse_date accepts it; none when absent or refused (a refused
// value is reported).
std::optional<std::string> read_date_field(const RecordKeys& record, std::string_view key,
                                           Problems& problems);

// An inline list: "[" and "]" at the ends removed, cut at ",", each item read as a YAML scalar;
// empty items dropped. Empty when the key is absent.
std::vector<std::string> read_list_field(std::string_view text, std::string_view key);
std::vector<std::string> read_list_field(const RecordKeys& record, std::string_view key);

}  // namespace tavrin::decisions
