/*
 * Turns frontmatter values into checked fields. A reader takes its value by key from the record
 * and, on a fault, appends a problem and still returns something usable, so one pass can gather
 * the faults of several keys. The list readers differ in that they report nothing. Both of them
 * end in list_items, whether the value comes from bare text or from keys already found.
 */
#include "decisions/other_editions/naf_records/record_keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/yaml/yaml_unquote.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string record_slug(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of("/\\") + 1);  // npos + 1 is 0
  if (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

void check_record_kind(const RecordKeys& record, std::string_view kind, Problems& problems) {
  const auto value = record.value("record");
  if (!value) {
    problems.push_back(make_problem(record.path(), std::nullopt, fmt::format("no `record: {}`", kind)));
  } else if (*value != kind) {
    problems.push_back(
        make_problem(record.path(), std::nullopt, fmt::format("`record: {}` in a {} file", *value, kind)));
  }
}

std::string read_enum_field(const RecordKeys& record, std::string_view key,
                            std::span<const std::string_view> allowed,
                            std::optional<std::string_view> fallback, Problems& problems) {
  const auto value = record.value(key);
  if (!value) {
    // The fallback stands in for an absent or empty key only and is not checked against `allowed`.
    // A value outside the list gives "unknown" below even when there is a fallback.
    if (fallback) return std::string(*fallback);
    problems.push_back(make_problem(record.path(), std::nullopt, fmt::format("no `{}`", key)));
    return "unknown";
  }
  if (std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return *value;
  problems.push_back(
      make_problem(record.path(), std::nullopt,
                   fmt::format("`{}: {}` is not one of {}", key, *value, fmt::join(allowed, ", "))));
  return "unknown";
}

std::optional<std::string> read_date_field(const RecordKeys& record, std::string_view key,
                                           Problems& problems) {
  auto value = record.value(key);
  if (!value) return std::nullopt;
  // The text goes back as read, not as a parsed date. An absent key returned none above without a
  // problem.
  if (naf_parse_date(*value)) return value;
  problems.push_back(
      make_problem(record.path(), std::nullopt, fmt::format("`{}: {}` is not YYYY-MM-DD", key, *value)));
  return std::nullopt;
}

namespace {

// An inline list's items, as read_list_field reads them.
std::vector<std::string> list_items(const std::optional<std::string>& value) {
  std::vector<std::string> items;
  if (!value) return items;
  // Trimming comes first so that the brackets stand at the very ends. The loops then take off any
  // number of them, matched or not: `[[ana]]` becomes `ana`.
  std::string_view list = text::trim(*value);
  while (list.starts_with('[')) list.remove_prefix(1);
  while (list.ends_with(']')) list.remove_suffix(1);
  // The cut is made before quotes are read, so a comma inside quotes separates items too.
  for (std::string_view piece : split_text(list, ",")) {
    std::string item = yaml_unquote_scalar(piece);
    // Tested after unquoting, so `""` is dropped just as a blank between two commas is.
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<std::string> read_list_field(std::string_view text, std::string_view key) {
  return list_items(card_frontmatter_value(text, key));
}

std::vector<std::string> read_list_field(const RecordKeys& record, std::string_view key) {
  return list_items(record.value(key));
}

}  // namespace tavrin::decisions
